// SPDX-License-Identifier: MIT
// hash_kernel_list.h - every hash kernel this target builds and this
// processor runs, by name, so the tests check the portable kernel and each
// fast path against one reference.
#ifndef ZEL_TESTS_HASH_KERNEL_LIST_H
#define ZEL_TESTS_HASH_KERNEL_LIST_H

#include <cstdint>
#include <vector>

#include "hash_kernels.h"

struct HashKernel {
    const char *name;
    uint32_t (*hash)(const char *key);
};

#if ZEL_HASH_HAVE_AVX2
// The AVX2 kernel inlined into a function compiled for AVX2.
__attribute__((target("avx2"))) inline uint32_t avx2Hash(const char *key) {
    return zel_hash::hashAvx2(key);
}
#endif

// The kernels this processor can run, by the module's own processor test.
// A test binary built on the module with its kernel pinned
// (ZEL_TESTS_PINNED_KERNEL, one of the values of ZEL_HASHTAB_KERNEL)
// checks that kernel alone, so its kernel checks run what its name says and
// differ from the other binaries'.
inline std::vector<HashKernel> hashKernels() {
#if ZEL_TESTS_PINNED_KERNEL == ZEL_HASHTAB_KERNEL_PORTABLE
    return {{"portable", zel_hash::hashPortable}};
#elif ZEL_TESTS_PINNED_KERNEL == ZEL_HASHTAB_KERNEL_SSE2 && ZEL_HASH_HAVE_SSE2
    return {{"sse2", zel_hash::hashSse2}};
#else
    // With the kernel that reads only the key's bytes, and on 64-bit
    // targets the portable kernel on 4-byte words too, as 32-bit targets
    // run it.  (Not on 8-byte words on 32-bit targets, where memcheck
    // reports the second half of a word as an invalid read wherever it
    // lies past the key's block.)
    std::vector<HashKernel> kernels = {{"portable", zel_hash::hashPortable},
                                       {"key bytes", zel_hash::hashKeyBytes}};
    if (sizeof(zel_hash::PortableWord) == 8)
        kernels.push_back({"portable on 4-byte words", zel_hash::hashWords<uint32_t>});
#if ZEL_HASH_HAVE_SSE2
    kernels.push_back({"sse2", zel_hash::hashSse2});
#endif
#if ZEL_HASH_AVX2_TARGETED
    kernels.push_back({"avx2", avx2Hash});
#elif ZEL_HASH_CAN_TEST_AVX2
    if (zel_hash::cpuHasAvx2()) kernels.push_back({"avx2", avx2Hash});
#endif
    return kernels;
#endif
}

#endif
