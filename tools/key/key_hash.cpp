// SPDX-License-Identifier: MIT
// key_hash.cpp - see key_hash.h.  The kernel is the one the module's own
// choice gives this processor (zel_hash::chosenKernel), taken once when
// the program starts; all of them give the same hash.
#include "key/key_hash.h"

#include <cstring>

// The module's private header, and the only tool file that includes it: the
// tool hashes long lines with the module's own kernels, chosen as the module
// chooses, so that its hashes are the table's and cost what the table's do.
// The rest of the tool reads the hash through key_hash.h alone, and src/ is
// not on its include path.
#include "../../src/hash_kernels.h"

namespace {

const zel_hash::Kernel kKernel = zel_hash::chosenKernel();

}  // namespace

uint32_t keyHashOf(const char *key) { return kKernel(key); }

uint64_t headOf(const char *key, size_t length) {
    uint64_t head = 0;
    if (length >= sizeof head) {
        std::memcpy(&head, key, sizeof head);
    } else {
        for (size_t i = 0; i < length; ++i) head |= uint64_t{static_cast<unsigned char>(key[i])} << (8 * i);
    }
    return head;
}
