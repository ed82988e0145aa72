// SPDX-License-Identifier: MIT
// seeded_hash.cpp - see seeded_hash.h.
#include "key/seeded_hash.h"

#include <random>

namespace seeded_hash {

Secret randomSecret() {
    std::random_device source;
    Secret secret{};
    for (uint64_t &k : secret.k) k = uint64_t{source()} << 32 ^ source();
    // An odd multiplier in the short-key step, which never makes it zero.
    secret.k[1] |= 1;
    return secret;
}

}  // namespace seeded_hash
