// SPDX-License-Identifier: MIT
// key_hash.cpp - see key_hash.h.  The kernel is chosen once, when the
// program starts: on x86-64 with GCC or Clang, AVX2 where the processor
// has it and SSE2 otherwise; elsewhere SSE2 where the target has it, else
// the portable kernel.  All of them give the same hash.
#include "key_hash.h"

#include "hash_kernels.h"

namespace {

using Kernel = uint32_t (*)(const char *);

Kernel chooseKernel() {
#if ZEL_HASH_HAVE_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? zel_hash::hashAvx2 : zel_hash::hashSse2;
#elif ZEL_HASH_HAVE_SSE2
    return zel_hash::hashSse2;
#else
    return zel_hash::hashPortable;
#endif
}

const Kernel kKernel = chooseKernel();

}  // namespace

uint32_t keyHashOf(const char *key) { return kKernel(key); }
