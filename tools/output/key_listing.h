// SPDX-License-Identifier: MIT
// key_listing.h - what --unique, --count and --top print once the input is
// complete: the keys kept by --min-count/--repeated/--once, each as the
// first line that held it.
#ifndef ZEL_TOOLS_KEY_LISTING_H
#define ZEL_TOOLS_KEY_LISTING_H

#include "options.h"
#include "output/output_buffer.h"
#include "count/seeded_counter.h"

// Whether --unique must wait for the end: a count filter needs final
// counts, so the kept lines are then printed at the end, in order of first
// occurrence, instead of each as it arrives.
bool uniqueWaitsForCounts(const Options &options);

// Writes the kept keys for options.mode: --unique their lines; --count
// "COUNT<TAB>LINE" in order of first occurrence, or by count with
// --sort=count; --top the first options.top of them by count.  By count
// means most first, ties in order of first occurrence.
void writeKeys(const SeededCounter &counter, const Options &options, OutputBuffer &out);

#endif
