// SPDX-License-Identifier: MIT
// key_hash.h - the table's own hash of a key, and its head.  A key of any
// length is hashed by the module's block kernels (key_hash.cpp), so that a
// line is hashed once, by the tool, for its cache and its prefetches, at
// the module's speed; a line of at most 8 bytes is hashed from one word
// (word_hash.h).
#ifndef ZEL_TOOLS_KEY_HASH_H
#define ZEL_TOOLS_KEY_HASH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "key/word_hash.h"

// The hash of the NUL-terminated `key`: h = h * 31 + byte over its bytes.
// The kernels read the aligned blocks that hold the key's bytes and its
// NUL, which never leave the pages of the key's buffer; so the key must be
// terminated in its own buffer, as the reader's lines and the arena's
// copies are.  Never fails.
uint32_t keyHashOf(const char *key);

// The first 8 bytes of a key, zero-padded: equal heads and lengths mean
// equal keys of up to 8 bytes.  Both counters compare heads before bytes
// (count/recent_keys.h).  The value of a head of fewer than 8 bytes has
// the first byte lowest; a full one is as memory holds it.  Never fails.
uint64_t headOf(const char *key, size_t length);

// The first 8 bytes of a line (headOf) from one load, and the
// line's hash with them, for lines in a buffer that has 8 readable bytes
// from each line's start (the reader's padding): most lines of text are
// short, and a line of at most 8 bytes is hashed in one word, without a
// search for its end.
struct LineKey {
    uint32_t hash;
    uint64_t head;
};
inline uint64_t paddedHeadOf(const char *bytes, size_t length) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if (length >= sizeof word) return word;
    return word_hash::firstByteLowest(word) & word_hash::bytesBelow(length);
}
inline LineKey lineKeyOf(const char *bytes, size_t length) {
    const uint64_t head = paddedHeadOf(bytes, length);
    if (length > sizeof head) return {keyHashOf(bytes), head};
    if (length == sizeof head) return {word_hash::hashOfWord(word_hash::firstByteLowest(head)), head};
    return {word_hash::hashOfLowBytes(head, length), head};
}

#endif
