// SPDX-License-Identifier: MIT
// page_memory.h - whole pages from the operating system for the tests:
// memory that reads as zero and costs only the pages touched, and pages that
// may not be read at all.  mmap and mprotect on POSIX systems, VirtualAlloc
// and VirtualProtect on Windows.
#ifndef ZEL_TESTS_PAGE_MEMORY_H
#define ZEL_TESTS_PAGE_MEMORY_H

#include <cstddef>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
// Where the system has no MAP_NORESERVE, a mapping is not charged against
// swap up front anyway (FreeBSD, macOS).
#ifndef MAP_NORESERVE
#define MAP_NORESERVE 0
#endif
#endif

namespace page_memory {

inline size_t pageSize() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// `bytes` of readable, writable memory that reads as zero; the system
// supplies each page when it is first touched.  Null when the address space
// (or, on Windows, the commit limit) has no room for it.
inline void *zeroed(size_t bytes) {
#ifdef _WIN32
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
#endif
}

// `bytes` of memory, a whole number of pages, that faults on every access
// until allowReadWrite opens parts of it.  Null on failure.
inline void *inaccessible(size_t bytes) {
#ifdef _WIN32
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
    void *memory = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
#endif
}

// Makes the pages of [start, start + bytes) readable and writable; false on
// failure.  `start` is page-aligned.
inline bool allowReadWrite(void *start, size_t bytes) {
#ifdef _WIN32
    DWORD previous;
    return VirtualProtect(start, bytes, PAGE_READWRITE, &previous) != 0;
#else
    return mprotect(start, bytes, PROT_READ | PROT_WRITE) == 0;
#endif
}

// Returns memory from zeroed or inaccessible, `bytes` as requested there.
inline void release(void *memory, size_t bytes) {
#ifdef _WIN32
    (void)bytes;
    VirtualFree(memory, 0, MEM_RELEASE);
#else
    munmap(memory, bytes);
#endif
}

}  // namespace page_memory

#endif
