// SPDX-License-Identifier: MIT
// key_support.h - what the tool's tests and its fuzz target ask of a key
// that the tool itself hashes and heads in its line loop.
#ifndef ZEL_TESTS_TOOL_KEY_SUPPORT_H
#define ZEL_TESTS_TOOL_KEY_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "key/key_hash.h"
#include "table/key_counter.h"

// The table's hash of `length` bytes, NUL-terminated after them.  Returns
// false when they hold a NUL, which no key may.
inline bool keyHash(const char *bytes, size_t length, uint32_t &hash) {
    if (std::memchr(bytes, '\0', length) != nullptr) return false;
    hash = keyHashOf(bytes);
    return true;
}

// Counts `key`, whose hash is `hash`, with its head worked out here.
inline KeyCounter::Added addKey(KeyCounter &counter, const char *key, size_t length, uint32_t hash) {
    return counter.add(key, length, hash, headOf(key, length));
}

// The counter's distinct keys, by index, read from its table.  Throws
// std::bad_alloc.
inline std::vector<const char *> keysInOrder(const KeyCounter &counter) {
    const zelHashTable &table = counter.table();
    std::vector<const char *> keys(counter.counts().size());
    for (uint32_t i = 0; i < table.slotCount; ++i) {
        if (const zelHashEntry *entry = table.slots[i]) keys[KeyCounter::indexOf(*entry)] = entry->key;
    }
    return keys;
}

#endif
