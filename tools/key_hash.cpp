// SPDX-License-Identifier: MIT
// key_hash.cpp - see key_hash.h.  The kernel is chosen once, when the
// program starts: the AVX2 kernel in a build for AVX2; on x86-64 with GCC
// or Clang, AVX2 where the processor has it and SSE2 otherwise (a program
// may test the processor at start-up wherever it runs, so the tool does
// this on every such platform, not only where the module can); elsewhere
// the build's kernel, as the module has it.  All of them give the same
// hash.
#include "key_hash.h"

#include "hash_kernels.h"

namespace {

using Kernel = uint32_t (*)(const char *);

Kernel chooseKernel() {
#if ZEL_HASH_HAVE_AVX2 && !ZEL_HASH_AVX2_TARGETED
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? zel_hash::hashAvx2 : zel_hash::hashSse2;
#else
    return ZEL_HASH_FIXED_KERNEL;
#endif
}

const Kernel kKernel = chooseKernel();

}  // namespace

uint32_t keyHashOf(const char *key) { return kKernel(key); }
