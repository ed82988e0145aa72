// SPDX-License-Identifier: MIT
// key_hash.cpp - see key_hash.h.  The kernel is the one the module's own
// choice gives this processor (zel_hash::chosenKernel), taken once when
// the program starts; all of them give the same hash.
#include "key/key_hash.h"

#include "hash_kernels.h"

namespace {

const zel_hash::Kernel kKernel = zel_hash::chosenKernel();

}  // namespace

uint32_t keyHashOf(const char *key) { return kKernel(key); }
