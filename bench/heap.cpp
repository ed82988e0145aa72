// SPDX-License-Identifier: MIT
// Heap accounting for the table benchmarks.  The benchmark binaries
// interpose on the C allocator, so every table's allocations (operator new
// ends in malloc, and so do GLib's) are counted in usable bytes, with the
// peak since the last reset.  Each call goes on to the next allocator in
// the process's lookup order: glibc's, or one preloaded with LD_PRELOAD
// (bench/run.sh runs the comparison again under mimalloc that way), whose
// malloc_usable_size then measures its own blocks.  operator new and delete
// are replaced too, by calls of these: libstdc++'s call malloc anyway, but
// an allocator that replaces malloc may replace them as well (mimalloc
// does), which would take the C++ tables past the accounting, and past its
// cost, under that allocator only.
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

#include "workload.h"

namespace {
size_t bytesNow = 0;
size_t bytesPeak = 0;
bench::HeapCalls calls;

using MallocFn = void *(*)(size_t);
using CallocFn = void *(*)(size_t, size_t);
using ReallocFn = void *(*)(void *, size_t);
using MemalignFn = void *(*)(size_t, size_t);
using FreeFn = void (*)(void *);
struct Allocator {
    MallocFn malloc;
    CallocFn calloc;
    ReallocFn realloc;
    MemalignFn memalign;
    FreeFn free;
};

// While dlsym looks the functions up it may allocate itself; those few
// blocks come from this buffer, are never counted and never freed.
alignas(std::max_align_t) unsigned char bootstrap[4096];
size_t bootstrapUsed = 0;
bool resolving = false;

bool fromBootstrap(const void *block) {
    auto address = reinterpret_cast<uintptr_t>(block);
    auto start = reinterpret_cast<uintptr_t>(bootstrap);
    return address >= start && address < start + sizeof bootstrap;
}
void *bootstrapAlloc(size_t bytes) {
    size_t rounded = (bytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    if (rounded > sizeof bootstrap - bootstrapUsed) return nullptr;
    void *block = bootstrap + bootstrapUsed;
    bootstrapUsed += rounded;
    return block;  // zeroed: static storage, handed out once
}

const Allocator &next() {
    static Allocator found = [] {
        resolving = true;
        Allocator a{reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc")),
                    reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc")),
                    reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc")),
                    reinterpret_cast<MemalignFn>(dlsym(RTLD_NEXT, "memalign")),
                    reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"))};
        resolving = false;
        return a;
    }();
    return found;
}

void *counted(void *block) {
    ++calls.allocations;
    if (block != nullptr) {
        bytesNow += malloc_usable_size(block);
        bytesPeak = std::max(bytesPeak, bytesNow);
    }
    return block;
}
void uncount(void *block) {
    if (block != nullptr) {
        ++calls.frees;
        bytesNow -= malloc_usable_size(block);
    }
}
}  // namespace

namespace bench {
size_t heapInUse() { return bytesNow; }
size_t heapPeak() { return bytesPeak; }
void resetHeapPeak() { bytesPeak = bytesNow; }
HeapCalls heapCalls() { return calls; }
}  // namespace bench

extern "C" {
void *malloc(size_t bytes) {
    if (resolving) return bootstrapAlloc(bytes);
    return counted(next().malloc(bytes));
}
void *calloc(size_t count, size_t size) {
    if (resolving) return size != 0 && count > SIZE_MAX / size ? nullptr : bootstrapAlloc(count * size);
    return counted(next().calloc(count, size));
}
void *realloc(void *block, size_t bytes) {
    if (fromBootstrap(block)) return nullptr;  // dlsym frees what it takes, never grows it
    uncount(block);
    void *moved = next().realloc(block, bytes);
    if (moved == nullptr && bytes != 0 && block != nullptr) {
        counted(block);  // failed: the old block stays
        return nullptr;
    }
    return counted(moved);
}
void free(void *block) {
    if (fromBootstrap(block)) return;
    uncount(block);
    next().free(block);
}
void *memalign(size_t alignment, size_t bytes) { return counted(next().memalign(alignment, bytes)); }
void *aligned_alloc(size_t alignment, size_t bytes) { return memalign(alignment, bytes); }
int posix_memalign(void **out, size_t alignment, size_t bytes) {
    void *block = memalign(alignment, bytes);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}
}

namespace {
void *newBlock(size_t bytes) {
    void *block = malloc(bytes != 0 ? bytes : 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void *newAligned(size_t bytes, std::align_val_t alignment) {
    void *block = memalign(static_cast<size_t>(alignment), bytes != 0 ? bytes : 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
}  // namespace

void *operator new(size_t bytes) { return newBlock(bytes); }
void *operator new[](size_t bytes) { return newBlock(bytes); }
void *operator new(size_t bytes, const std::nothrow_t &) noexcept { return malloc(bytes != 0 ? bytes : 1); }
void *operator new[](size_t bytes, const std::nothrow_t &) noexcept { return malloc(bytes != 0 ? bytes : 1); }
void *operator new(size_t bytes, std::align_val_t alignment) { return newAligned(bytes, alignment); }
void *operator new[](size_t bytes, std::align_val_t alignment) { return newAligned(bytes, alignment); }
void operator delete(void *block) noexcept { free(block); }
void operator delete[](void *block) noexcept { free(block); }
void operator delete(void *block, size_t) noexcept { free(block); }
void operator delete[](void *block, size_t) noexcept { free(block); }
void operator delete(void *block, std::align_val_t) noexcept { free(block); }
void operator delete[](void *block, std::align_val_t) noexcept { free(block); }
void operator delete(void *block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void *block, size_t, std::align_val_t) noexcept { free(block); }
