// SPDX-License-Identifier: MIT
// alloc_seam.h - the tests' view of the module's heap and key comparisons.
//
// The test binaries link a copy of the module's shipped object in which the
// calls to malloc, calloc, realloc, free and strcmp are renamed to the
// zelSeam* functions below (objcopy --redefine-sym), so the module's code is
// byte for byte what ships while every allocation it makes passes through
// here.  The module must allocate with malloc alone, since a platform heap
// may provide nothing else: a call to calloc is counted (and served), and
// TableTest fails any test that saw one.  Only the module's calls are seen;
// the tests' own allocations go straight to the heap.
#ifndef ZEL_TESTS_ALLOC_SEAM_H
#define ZEL_TESTS_ALLOC_SEAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace seam {

struct Counters {
    uint64_t allocations = 0;  // requests that succeeded
    uint64_t refusals = 0;     // requests made to fail
    uint64_t frees = 0;        // free calls with a non-null pointer
    uint64_t strcmpCalls = 0;  // full key comparisons
    uint64_t callocCalls = 0;  // calls to calloc, which the module must not make
    size_t largestRequest = 0; // bytes of the largest request seen
    size_t lastRefused = 0;    // bytes of the last request made to fail
};

// Clears the counters and the failure plan.
void reset();
const Counters &counters();
// Blocks allocated through the seam and not yet freed.
inline uint64_t liveBlocks() { return counters().allocations - counters().frees; }

// Fails the n-th allocation request from now (1 is the next one); 0 = none.
void failNth(uint64_t n);
// Fails every request larger than one entry record: slot arrays only.
void failArrays(bool on);
// Fails every request.
void failAll(bool on);
// The blocks freed since reset(), in the order of the free calls.
const std::vector<const void *> &freedBlocks();

}  // namespace seam

#endif
