// SPDX-License-Identifier: MIT
// table_analysis.h - what searches in the finished table cost.
//
// Probe lengths are counted in slots inspected.  A search that finds its
// key at its home slot costs 1, one slot further down 2, and so on; a
// search for an absent key costs the occupied run at and below its home
// slot plus the empty slot that ends it.  The costs are those of searches
// in the table as it ends up; a key entered early was searched for in
// smaller tables too, whose costs are not kept.
#ifndef ZEL_TOOLS_TABLE_ANALYSIS_H
#define ZEL_TOOLS_TABLE_ANALYSIS_H

#include <cstdint>
#include <string>
#include <vector>

#include "key_counter.h"

// Probe lengths in buckets 1, 2, 3, 4, 5-8, 9-16, ..., 129-256, 257+, each
// sample with a weight (the number of searches it stands for).
struct Histogram {
    static constexpr int kBuckets = 10;
    static constexpr int kFirstAboveEight = 5;  // the bucket 9-16
    uint64_t counts[kBuckets] = {};
    uint64_t total = 0;  // weights added
    uint64_t sum = 0;    // slots inspected, weighted
    uint64_t max = 0;

    static int bucketOf(uint64_t length);
    static std::string label(int bucket);
    void add(uint64_t length, uint64_t weight);
    double mean() const;
    uint64_t aboveEight() const;  // weight of the samples above 8 slots
};

// Keys that share one full hash, and so one home slot in any table size.
struct HashGroup {
    uint32_t hash;
    uint64_t size;
    std::vector<const char *> examples;  // the first few, in order of first occurrence
};

struct TableReport {
    std::vector<std::string> inputs;  // file names, "standard input", "built-in sample"
    uint64_t lines = 0;               // every line read, skipped ones included
    uint64_t skipped = 0;             // lines holding a NUL byte, with --skip-bad
    uint64_t distinct = 0, duplicates = 0;
    uint32_t slotCount = 0, growLimit = 0, entryCount = 0, enlargements = 0;
    double loadFactor = 0;
    Histogram hitPerKey;   // one search for each distinct key
    Histogram hitPerLine;  // the same, one for each line that holds the key
    Histogram miss;        // one search from each home slot
    uint64_t longestRun = 0;
    uint64_t keysSharingHash = 0, hashGroups = 0;
    std::vector<HashGroup> largestGroups;  // largest first
    uint64_t slotBytes = 0, entryBytes = 0, keyBytes = 0, peakProcessBytes = 0;
    double internMs = 0, analyseMs = 0;
    std::vector<std::string> warnings;
};

// Analyses the counter's table after `lines` lines were read, `skipped` of
// them not counted.  The caller fills in `inputs` and `internMs`.  Throws
// std::bad_alloc.
TableReport analyseTable(const KeyCounter &counter, uint64_t lines, uint64_t skipped);

#endif
