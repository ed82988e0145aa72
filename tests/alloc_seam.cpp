// SPDX-License-Identifier: MIT
// alloc_seam.cpp - see alloc_seam.h.
#include "alloc_seam.h"

#include <cstdlib>
#include <cstring>

#include "hashtab.h"

namespace seam {
namespace {

Counters state;
std::vector<const void *> freed;
uint64_t requestsSeen = 0;
uint64_t failAtRequest = 0;
bool arraysFail = false;
bool allFail = false;

// Counts one request of `bytes` and says whether it is to fail.
bool refuse(size_t bytes) {
    ++requestsSeen;
    if (bytes > state.largestRequest) state.largestRequest = bytes;
    const bool fail = allFail || (arraysFail && bytes > sizeof(zelHashEntry)) ||
                      requestsSeen == failAtRequest;
    if (fail) {
        ++state.refusals;
        state.lastRefused = bytes;
    }
    return fail;
}

}  // namespace

void reset() {
    state = Counters{};
    freed.clear();
    requestsSeen = 0;
    failAtRequest = 0;
    arraysFail = false;
    allFail = false;
}
const Counters &counters() { return state; }
void failNth(uint64_t n) { failAtRequest = n == 0 ? 0 : requestsSeen + n; }
void failArrays(bool on) { arraysFail = on; }
void failAll(bool on) { allFail = on; }
const std::vector<const void *> &freedBlocks() { return freed; }

}  // namespace seam

extern "C" {

void *zelSeamMalloc(size_t bytes) {
    if (seam::refuse(bytes)) return nullptr;
    void *block = std::malloc(bytes);
    if (block != nullptr) ++seam::state.allocations;
    return block;
}

void *zelSeamCalloc(size_t count, size_t size) {
    ++seam::state.callocCalls;
    if (seam::refuse(count * size)) return nullptr;
    void *block = std::calloc(count, size);
    if (block != nullptr) ++seam::state.allocations;
    return block;
}

// The module never resizes a block; a realloc would be a fault, so it fails.
void *zelSeamRealloc(void *, size_t) { std::abort(); }

void zelSeamFree(void *block) {
    if (block != nullptr) {
        ++seam::state.frees;
        seam::freed.push_back(block);
    }
    std::free(block);
}

int zelSeamStrcmp(const char *a, const char *b) {
    ++seam::state.strcmpCalls;
    return std::strcmp(a, b);
}

}  // extern "C"
