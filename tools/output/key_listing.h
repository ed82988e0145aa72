// SPDX-License-Identifier: MIT
// key_listing.h - what --unique, --count and --top print once the input is
// complete: the keys kept by --min-count/--repeated/--once, each as the
// first line that held it, or with -o as the key itself, first spelling.
#ifndef ZEL_TOOLS_KEY_LISTING_H
#define ZEL_TOOLS_KEY_LISTING_H

#include <cstdint>

#include "count/seeded_counter.h"
#include "output/output_buffer.h"

// What a listing prints, and in which order.
struct KeyListing {
    // The keys kept: those seen from minCount to maxCount times.
    uint64_t minCount = 1;
    uint64_t maxCount = UINT64_MAX;
    // By count, most first, ties in order of first occurrence; otherwise in
    // order of first occurrence.
    bool byCount = false;
    uint64_t most = UINT64_MAX;  // keys printed at most, the first in that order
    bool withCount = false;      // "COUNT<TAB>LINE", else the line alone
    char terminator = '\n';      // after each record
    bool onlyKey = false;        // the key as first spelt in place of the line

    // Whether a count filter picks the keys: they are then known only once
    // every line is counted, so --unique prints at the end instead of each
    // line as it arrives.
    bool filtersByCount() const { return minCount > 1 || maxCount != UINT64_MAX; }
};

// Writes the kept keys of `counter` as `listing` says.  Throws Failure when
// the output cannot be written, std::bad_alloc when out of memory.
void writeKeys(const SeededCounter &counter, const KeyListing &listing, OutputBuffer &out);

#endif
