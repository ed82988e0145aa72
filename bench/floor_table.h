// SPDX-License-Identifier: MIT
// floor_table.h - the table's mandatory work alone, for bench/floor.cpp.
//
// The same record, the same slots, filled in the same order as the module
// fills them: the hash kernel the module runs on this processor, inlined;
// the downward probe with its first-byte test and strcmp; one malloc per
// entry and one per slot array, zeroed, the old array freed at once; the
// enlargement walk from the old array's first slot up.  Nothing else: no
// choice of kernel at load time, no exported function to call through, no
// guard for a full table (it only acts when an allocation fails, which the
// floor's never do here).  floor.cpp checks each of these against the
// module.
//
// floor_table.cpp is compiled twice: with AVX2 as a whole (namespace
// floor_avx2, on x86-64 with GCC or Clang) and for the baseline
// (floor_baseline: SSE2 on x86, the portable kernel elsewhere), so that
// the kernel is inlined everywhere in each; floor.cpp runs the one whose
// kernel the module chose.
#ifndef HASHTAB_BENCH_FLOOR_TABLE_H
#define HASHTAB_BENCH_FLOOR_TABLE_H

#include <cstddef>

#include "hashtab.h"

#define HASHTAB_FLOOR_FUNCTIONS                                                              \
    /* The kernel's name, as zel_hash names it: "avx2", "sse2" or "portable". */            \
    const char *kernelName();                                                                \
    /* Sets `table` up and enters keys[0..count) with the value key + 1, the */              \
    /* enlargement walk slot by slot (plain) or with its loads started ahead */              \
    /* (prefetched, 32 slots ahead for the entry and 16 for its key). */                     \
    void buildPlain(zelHashTable *table, const char *const *keys, size_t count);             \
    void buildPrefetched(zelHashTable *table, const char *const *keys, size_t count);        \
    /* Releases what build made. */                                                          \
    void release(zelHashTable *table);                                                       \
    /* The number of keys[0..count) present, each search inlined in the loop. */           \
    size_t countPresent(const zelHashTable *table, const char *const *keys, size_t count);  \
    /* One search, called out of line, as a caller calls zelHashSlot. */                    \
    zelHashEntry **slotOf(const zelHashTable *table, const char *key);

namespace floor_avx2 {
HASHTAB_FLOOR_FUNCTIONS
}
namespace floor_baseline {
HASHTAB_FLOOR_FUNCTIONS
}

#endif
