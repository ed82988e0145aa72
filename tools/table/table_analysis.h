// SPDX-License-Identifier: MIT
// table_analysis.h - what searches in the finished table cost, and what a
// well-mixed hash would make them cost at the same load.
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

#include "input/report_input.h"
#include "key/key_choice.h"
#include "table/key_counter.h"

// Probe lengths in buckets 1, 2, 3, 4, 5-8, 9-16, ..., 129-256, 257+, each
// sample with a weight (the number of searches it stands for).
struct Histogram {
    static constexpr int kBuckets = 11;
    static constexpr int kFirstAboveEight = 5;  // the bucket 9-16
    uint64_t counts[kBuckets] = {};
    uint64_t total = 0;  // weights added
    uint64_t sum = 0;    // slots inspected, weighted
    uint64_t max = 0;

    static int bucketOf(uint64_t length);
    // The bucket's bounds, inclusive; `to` is 0 for the open last bucket.
    static uint64_t from(int bucket);
    static uint64_t to(int bucket);
    static std::string label(int bucket);  // "5-8", "257+"
    void add(uint64_t length, uint64_t weight);
    double mean() const;
    double share(int bucket) const;  // of the total weight, 0 to 1
    uint64_t aboveEight() const;     // weight of the samples above 8 slots
};

// Keys that share one full hash, and so one home slot in any table size.
struct HashGroup {
    uint32_t hash;
    uint64_t size;
    std::vector<const char *> examples;  // the first few, in order of first occurrence
};

// A run of occupied slots, from its lowest slot up (wrapping past the last
// slot to slot 0), with its costliest keys: those found furthest from home.
struct Run {
    uint32_t first;
    uint64_t length;
    std::vector<const char *> keys;
};

// A key with its count and the slots each search for it inspects: the key
// costs count x slots in all.
struct CostlyKey {
    const char *key;
    size_t index;  // order of first occurrence
    uint64_t count;
    uint64_t slots;
    uint64_t cost() const { return count * slots; }
};

// A well-mixed hash at the same load.  The means are the classic estimates
// for linear probing at load a: 1/2 (1 + 1/(1 - a)) slots for a hit and
// 1/2 (1 + 1/(1 - a)^2) for a miss.  The shared hashes are expected values
// for n keys under a uniformly random 32-bit hash.  The histograms and the
// longest run come from a table of the same size filled from a seeded
// pseudo-random hash, the same one on every run.
struct IdealHash {
    double hitMean = 0, missMean = 0;
    double hashGroups = 0;       // hash values that two keys or more take
    double keysSharingHash = 0;  // keys whose hash another key takes too
    // Of those hash values, the expected number taken by as many keys as
    // each Histogram bucket holds (bucket 0, one key, is no group: 0).
    double groupSizes[Histogram::kBuckets] = {};
    Histogram hit, miss;
    uint64_t longestRun = 0;
};

// The lowest slots against the whole table: the module's hash multiplies
// by 31 per byte, so short keys get small hashes, and with them low home
// slots.  Of the lowest 1/16, 1/32, ... 1/2048 of the slots (down to 64
// slots), the fullest is kept.
struct LowSlots {
    static constexpr int kScales = 8;
    uint32_t slots = 0;         // the lowest this many slots
    double occupancy = 0;       // of those slots
    double allOccupancy = 0;    // of all slots: the load factor
    double meanKeyLength = 0;   // of the keys whose home slot lies there
    double allMeanKeyLength = 0;
    uint64_t keys = 0;          // keys whose home slot lies there
    // Whether the figures show the crowding: those slots at least twice as
    // full as the table, holding keys shorter than the rest.
    bool crowded() const;
};

struct TableReport {
    static constexpr size_t kGroupsKept = 1000;  // largest shared-hash groups listed
    static constexpr size_t kRunsKept = 3;
    static constexpr size_t kCostliestKept = 5;
    static constexpr size_t kStripCells = 800;  // the slot array in this many cells
    static constexpr size_t kLowStripCells = 256;  // the low slots in at most this many

    std::vector<ReportInput> inputs;
    KeyChoice key;         // which part of each line its key was
    uint64_t lines = 0;    // every line read, skipped ones included
    uint64_t skipped = 0;  // lines holding a NUL byte, with --skip-bad
    size_t firstSkippedInput = 0;    // where the first of them was: an index in inputs
    uint64_t firstSkippedLine = 0;   // and its line number there
    uint64_t distinct = 0, duplicates = 0;
    uint32_t slotCount = 0, growLimit = 0, entryCount = 0, enlargements = 0;
    double loadFactor = 0;
    Histogram hitPerKey;   // one search for each distinct key
    Histogram hitPerLine;  // the same, one for each line that holds the key
    Histogram miss;        // one search from each home slot
    uint64_t longestRun = 0;
    std::vector<Run> longestRuns;  // of 2 slots or more, longest first, ties lowest slot first
    std::vector<CostlyKey> costliest;        // costliest first, ties by first occurrence
    uint64_t keysSharingHash = 0, hashGroups = 0;
    Histogram groupSizes;  // one sample per shared-hash group, of its size in keys
    std::vector<HashGroup> largestGroups;    // largest first, at most kGroupsKept
    IdealHash ideal;
    LowSlots lowSlots;
    // The slot array in order, in min(kStripCells, slotCount) cells of
    // equal size: the share of each cell's slots that are occupied, and the
    // longest run that reaches into it.
    struct StripCell {
        float occupancy;
        uint64_t longestRun;
    };
    std::vector<StripCell> strip;
    // The lowest lowSlots.slots slots alone, in min(kLowStripCells,
    // lowSlots.slots) cells of equal size: each cell's share of occupied
    // slots.  Empty when lowSlots.slots is 0.
    std::vector<float> lowStrip;
    uint64_t slotBytes = 0, entryBytes = 0;
    uint64_t keyBytes = 0;    // the distinct keys' bytes, their NULs included
    uint64_t arenaBytes = 0;  // the blocks reserved for them
    uint64_t peakProcessBytes = 0;
    bool timed = true;        // the times and the process's peak are kept
    double internMs = 0, analyseMs = 0;
    // What sets this table apart from a well-mixed hash's, each a phrase,
    // causes first: a shared hash that holds many of the keys, more shared
    // hashes than chance gives, short keys crowding the low slots while
    // searches cost more than an ideal hash's; then costs well above an
    // ideal hash's.  None when nothing does.  The verdict rests on these.
    std::vector<std::string> problems;
    bool largestGroupNamed = false;  // the first problem is the largest group's
    std::vector<std::string> warnings;
};

// Analyses the counter's table after `lines` lines were read, `skipped` of
// them not counted.  The caller fills in the inputs, where the first
// skipped line was and the time to intern.  Throws std::bad_alloc.
TableReport analyseTable(const KeyCounter &counter, uint64_t lines, uint64_t skipped);

// Whether the row of group-size bucket `bucket` (1 and up) says
// something: the first, of pairs, always; any other when this table has
// groups of that size or a random hash would give enough of them to show
// as a figure (kSmallestPlainFigure, text/printed.h).
bool groupSizeShown(const TableReport &report, int bucket);

// The expected shared hashes of `keys` keys under a uniformly random
// 32-bit hash: the hash values two keys or more take, and the keys that
// take them.
struct SharedHashes {
    double groups, keys;
    double bySize[Histogram::kBuckets];  // the groups by size, as IdealHash::groupSizes
};
SharedHashes expectedSharedHashes(uint64_t keys);

// The expected number of hash values that `size` keys or more of `keys`
// take under a uniformly random 32-bit hash (in the Poisson limit, which
// at 2^32 values differs from the exact figure by far less than it).
double expectedGroupsOfAtLeast(uint64_t keys, uint64_t size);

// The verdict: "no keys", "well mixed: ..." or "poorly mixed", for
// which the report's problems say why.  Throws std::bad_alloc.
std::string verdictOf(const TableReport &report);

// The ideal figures for `keys` keys in `slotCount` slots (see IdealHash).
// Throws std::bad_alloc.
IdealHash idealHash(uint64_t keys, uint32_t slotCount);

// The probability that a Poisson variable of mean `mean` is `k` or more.
double poissonAtLeast(double mean, uint64_t k);

#endif
