// SPDX-License-Identifier: MIT
// Heap accounting for the table benchmarks.  The benchmark binaries
// interpose on the C allocator, so every table's allocations (operator new
// ends in malloc, and so do GLib's) are counted in usable bytes, with the
// peak since the last reset.
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "workload.h"

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {
size_t bytesNow = 0;
size_t bytesPeak = 0;

void *counted(void *block) {
    if (block != nullptr) {
        bytesNow += malloc_usable_size(block);
        bytesPeak = std::max(bytesPeak, bytesNow);
    }
    return block;
}
void uncount(void *block) {
    if (block != nullptr) bytesNow -= malloc_usable_size(block);
}
}  // namespace

namespace bench {
size_t heapInUse() { return bytesNow; }
size_t heapPeak() { return bytesPeak; }
void resetHeapPeak() { bytesPeak = bytesNow; }
}  // namespace bench

extern "C" {
void *malloc(size_t bytes) { return counted(__libc_malloc(bytes)); }
void *calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }
void *realloc(void *block, size_t bytes) {
    uncount(block);
    void *moved = __libc_realloc(block, bytes);
    if (moved == nullptr && bytes != 0 && block != nullptr) {
        counted(block);  // failed: the old block stays
        return nullptr;
    }
    return counted(moved);
}
void free(void *block) {
    uncount(block);
    __libc_free(block);
}
void *memalign(size_t alignment, size_t bytes) { return counted(__libc_memalign(alignment, bytes)); }
void *aligned_alloc(size_t alignment, size_t bytes) { return memalign(alignment, bytes); }
int posix_memalign(void **out, size_t alignment, size_t bytes) {
    void *block = memalign(alignment, bytes);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}
}
