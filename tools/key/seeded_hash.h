// SPDX-License-Identifier: MIT
// seeded_hash.h - a 64-bit hash of keys under a key drawn at random each
// run, for the counting modes' table (count/seeded_counter.h).
//
// The table's own hash is fixed and public, so anyone can write lines that
// share it (blocks of "Aa" and "BB" under h * 31 + byte), and a search for
// such a line steps over every one before it.  This hash mixes the key's
// bytes with 256 secret bits: each step multiplies two 64-bit words, each
// the key's bytes XORed with secret bits or the state so far, and folds the
// 128-bit product to 64 bits (high half XOR low half).  Without the secret
// no input can be chosen to share hashes beyond chance.
//
// The words are read as memory holds them, so the hash differs between
// byte orders; it is never stored or shown, only compared within one run.
#ifndef ZEL_TOOLS_SEEDED_HASH_H
#define ZEL_TOOLS_SEEDED_HASH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace seeded_hash {

// The 128-bit product of `a` and `b`, high half XOR low half, from 32-bit
// multiplications: the twin of mulFold where the compiler has no 128-bit
// integers (32-bit targets, MSVC).
inline uint64_t mulFoldPortable(uint64_t a, uint64_t b) {
    const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32, bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    const uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh, highLow = aHigh * bLow, highHigh = aHigh * bHigh;
    const uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
    const uint64_t low = (middle << 32) | (lowLow & 0xFFFFFFFFu);
    const uint64_t high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
    return low ^ high;
}

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 Product;  // a GCC and Clang extension, hence __extension__
#endif

inline uint64_t mulFold(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
    const Product product = static_cast<Product>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
#else
    return mulFoldPortable(a, b);
#endif
}

inline uint64_t word(const char *bytes) {
    uint64_t w;
    std::memcpy(&w, bytes, sizeof w);
    return w;
}

// The secret bits: four words.
struct Secret {
    uint64_t k[4];
};

// Four random words from the system's source (std::random_device).
Secret randomSecret();

// The hash of the `length` bytes at `bytes`, whose first 8 bytes
// (headOf in key/key_hash.h, zero-padded) are `head`, each 8 bytes read
// through `load` (word(), or one that folds them as `head` was).  Reads
// only those bytes.
template <typename Load>
inline uint64_t hashOfWords(const Secret &s, const char *bytes, size_t length, uint64_t head, Load load) {
    uint64_t state;
    if (length <= 8) {
        state = mulFold(head ^ s.k[0], s.k[1]);
    } else if (length <= 16) {
        state = mulFold(head ^ s.k[0], load(bytes + length - 8) ^ s.k[1]);
    } else {
        // 16 bytes a step; the last step takes the last 16, overlapping.
        state = s.k[1];
        size_t at = 0;
        for (; length - at > 16; at += 16) state = mulFold(load(bytes + at) ^ s.k[0], load(bytes + at + 8) ^ state);
        state = mulFold(load(bytes + length - 16) ^ s.k[0], load(bytes + length - 8) ^ state);
    }
    return mulFold(state ^ s.k[2], uint64_t{length} ^ s.k[3]);
}

inline uint64_t hashOf(const Secret &s, const char *bytes, size_t length, uint64_t head) {
    return hashOfWords(s, bytes, length, head, word);
}

}  // namespace seeded_hash

#endif
