// SPDX-License-Identifier: MIT
// recent_keys.h - a small direct-mapped cache of what a counter's table
// answered for recent keys: the stored key, its index and its first 8
// bytes.  Both counters (table/key_counter.h, count/seeded_counter.h) put it in front
// of their table.
//
// Real text repeats a few keys most of the time.  A cached key is checked
// byte for byte, its first 8 bytes held in the cache itself, so a repeated
// short key is counted without reading the table, its entry or its copy.
// Only the cost of a search changes, never its result.
#ifndef ZEL_TOOLS_RECENT_KEYS_H
#define ZEL_TOOLS_RECENT_KEYS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hashtab.hpp"

class RecentKeys {
public:
    struct Slot {
        const char *key;  // the stored copy; null when empty
        uint64_t head;    // headOf(key), key/key_hash.h
        uint32_t index;
        uint32_t length;
    };

    RecentKeys() : slots_(size_t{1} << kBits, Slot{nullptr, 0, 0, 0}) {}

    // The slot for a key whose hash has `mix` in its bits (any 32 of them).
    Slot &slotFor(uint32_t mix) { return slots_[(mix * 0x9E3779B1u) >> (32 - kBits)]; }
    // Starts loading that slot, through the table header's prefetch, which
    // the compiler keeps (hashtab.hpp).
    void prefetch(uint32_t mix) const { zel::detail::prefetch(&slots_[(mix * 0x9E3779B1u) >> (32 - kBits)]); }

    // Whether `slot` holds the key of `length` bytes at `key` with that
    // head; `equal(stored, key, count)` compares the bytes past the head.
    template <typename Equal>
    static bool holds(const Slot &slot, const char *key, size_t length, uint64_t head, Equal equal) {
        return slot.key != nullptr && slot.length == length && slot.head == head &&
               (length <= sizeof head || equal(slot.key + sizeof head, key + sizeof head, length - sizeof head));
    }

    // Remembers a stored key; one too long for the slot is not cached.
    static void remember(Slot &slot, const char *key, size_t length, uint64_t head, size_t index) {
        if (length <= UINT32_MAX) slot = {key, head, static_cast<uint32_t>(index), static_cast<uint32_t>(length)};
    }

private:
    static constexpr int kBits = 14;
    std::vector<Slot> slots_;
};

#endif
