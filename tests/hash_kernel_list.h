// hash_kernel_list.h - every hash kernel this target builds, by name, so the
// tests run the portable kernel and each fast path against one reference.
#ifndef ZEL_TESTS_HASH_KERNEL_LIST_H
#define ZEL_TESTS_HASH_KERNEL_LIST_H

#include <cstdint>
#include <vector>

#include "hash_kernels.h"

struct HashKernel {
    const char *name;
    uint32_t (*hash)(const char *key);
};

inline std::vector<HashKernel> hashKernels() {
    return {
        {"portable", zel_hash::hashPortable},
#if ZEL_HASH_HAVE_SSE2
        {"sse2", zel_hash::hashSse2},
#endif
    };
}

#endif
