// SPDX-License-Identifier: MIT
// word_hash.h - the table's hash of a key of at most 8 bytes, worked out
// from one 64-bit word that holds the key's bytes, for the short-line path
// of key_hash.h.
//
// The hash is the module's documented one, h = h * 31 + byte over the
// key's unsigned bytes, modulo 2^32 (hashtab.h).  Over the 8 bytes
// b0..b7 of a word it is b0 * 31^7 + b1 * 31^6 + ... + b7, which adds up
// in lanes of the word: adjacent bytes as b * 31 + b' in 16-bit lanes (at
// most 8160), adjacent pairs as p * 31^2 + p' in 32-bit lanes (at most
// 7849920), and the two halves as q * 31^4 + q'.  No lane overflows into
// the next, so the sum is exact modulo 2^32.  A key of n < 8 bytes is the
// word with its bytes moved to the top: the zero bytes below them then
// come first, and leading zero bytes leave the hash at 0.
//
// The tool's tests hold these against the module's kernels for keys of
// every length (tests/tool/key_hash_test.cpp).
#ifndef ZEL_TOOLS_KEY_WORD_HASH_H
#define ZEL_TOOLS_KEY_WORD_HASH_H

#include <cstddef>
#include <cstdint>

namespace word_hash {

// A word as loaded from memory, turned so that its first byte is lowest.
// A target whose byte order is not known does not build, rather than hash
// wrongly.
inline uint64_t firstByteLowest(uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return word;
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(word);
#else
#error "internstat: unknown byte order"
#endif
}

// The bytes below byte n (0..7) of a word whose first byte is lowest.
inline uint64_t bytesBelow(size_t n) { return (uint64_t{1} << (8 * n)) - 1; }

// The hash of the 8 bytes of `word`, its first byte lowest.
inline uint32_t hashOfWord(uint64_t word) {
    constexpr uint64_t kEachByte = 0x00FF00FF00FF00FFull, kEachPair = 0x0000FFFF0000FFFFull;
    constexpr uint32_t k31Squared = 31u * 31u, k31ToTheFourth = k31Squared * k31Squared;
    const uint64_t pairs = (word & kEachByte) * 31u + ((word >> 8) & kEachByte);
    const uint64_t quads = (pairs & kEachPair) * k31Squared + ((pairs >> 16) & kEachPair);
    return static_cast<uint32_t>(quads) * k31ToTheFourth + static_cast<uint32_t>(quads >> 32);
}

// The hash of the `length` (0..7) lowest bytes of `word`, whose first byte
// is lowest and whose other bytes are zero.  The two shifts move the bytes
// to the top without a shift by 64, which C++ leaves undefined.
inline uint32_t hashOfLowBytes(uint64_t word, size_t length) {
    return hashOfWord(word << (8 * (7 - length)) << 8);
}

}  // namespace word_hash

#endif
