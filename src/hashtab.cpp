// hashtab.cpp - the interning string hash table declared in hashtab.h.
//
// Everything here but the four exported functions has internal linkage.
// Memory comes from malloc and goes back to free; nothing uses new.

#include "hashtab.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A fresh table has this many slots.  Slot counts are powers of two, so the
// home slot h % slotCount is h & (slotCount - 1).
constexpr uint32_t kInitialSlotCount = 256;

// Doubling past this many slots is refused: the largest table has 2^29.
constexpr uint32_t kMaxSlotCount = 0x3FFFFFFE;

[[maybe_unused]] bool isLiveShape(const zelHashTable *table) {
    const uint32_t n = table->slotCount;
    return table->slots != nullptr && n >= kInitialSlotCount &&
           n <= kMaxSlotCount && (n & (n - 1)) == 0 &&
           table->growLimit == n / 3;
}

// h = h * 31 + byte over the key's bytes, as unsigned values, modulo 2^32.
//
// One byte per step makes every step wait for the previous multiply.  The
// same polynomial over eight bytes at once is
//   h * 31^8 + (b0 * 31^7 + b1 * 31^6 + ... + b7),
// so only one multiply per eight bytes is on the critical path.  The length
// comes from strlen, so no byte past the NUL is read.  The block term is
// computed in one 64-bit word: adjacent bytes pair up as b * 31 + b' in
// 16-bit lanes (at most 8160), adjacent pairs as p * 31^2 + p' in 32-bit
// lanes (at most 7849920), and the two halves as q * 31^4 + q'.  No lane
// overflows into the next, so this is exact.  The word is read in the
// machine's byte order and turned to little-endian order first, so every
// target gets the same hash.
uint32_t blockTerm(const unsigned char *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    constexpr uint64_t kBytes = 0x00FF00FF00FF00FFull, kPairs = 0x0000FFFF0000FFFFull;
    constexpr uint64_t kPow1 = 31, kPow2 = kPow1 * 31;
    constexpr uint32_t kPow4 = 31u * 31 * 31 * 31;
    const uint64_t pairs = (w & kBytes) * kPow1 + ((w >> 8) & kBytes);
    const uint64_t quads = (pairs & kPairs) * kPow2 + ((pairs >> 16) & kPairs);
    return static_cast<uint32_t>(quads) * kPow4 + static_cast<uint32_t>(quads >> 32);
}

uint32_t hashKey(const char *key) {
    constexpr uint32_t kPow8 = 31u * 31 * 31 * 31 * 31 * 31 * 31 * 31;  // modulo 2^32
    const auto *p = reinterpret_cast<const unsigned char *>(key);
    const unsigned char *const end = p + std::strlen(key);
    uint32_t h = 0;
    for (; end - p >= 8; p += 8) h = h * kPow8 + blockTerm(p);
    for (; p != end; ++p) h = h * 31u + *p;
    return h;
}

// Returns the slot holding `key`, or the empty slot where it would go.
//
// The probe starts at the home slot and steps downward, wrapping from 0 to
// mask.  It ends because a live table always keeps at least one empty slot
// (zelHashIntern never takes the last one), and that slot is reached after
// at most slotCount steps.
zelHashEntry **findSlot(zelHashEntry **slots, uint32_t mask, const char *key,
                        uint32_t hash) {
    const char first = key[0];
    uint32_t index = hash & mask;
    for (;;) {
        zelHashEntry *entry = slots[index];
        // An empty slot ends the search: the key is absent and goes here.
        if (entry == nullptr) return &slots[index];
        // Same first byte: only then pay for the full comparison.  For the
        // empty key this compares only with stored empty keys.
        if (entry->key[0] == first && std::strcmp(entry->key, key) == 0)
            return &slots[index];
        // Another key: step down, from slot 0 to the last slot.
        index = (index - 1) & mask;
    }
}

// Allocates `count` empty slots, or returns null.
zelHashEntry **allocateSlots(uint32_t count) {
    auto **slots = static_cast<zelHashEntry **>(
        std::malloc(static_cast<size_t>(count) * sizeof(zelHashEntry *)));
    if (slots == nullptr) return nullptr;
    for (uint32_t i = 0; i < count; ++i) slots[i] = nullptr;
    return slots;
}

// Doubles the slot array and moves every entry to its place in the new one.
// Returns zelStatusOutOfMemory, with the table untouched, when the table is
// at its largest size (checked before allocating) or the array cannot be had.
int enlarge(zelHashTable *table) {
    const uint32_t oldCount = table->slotCount;
    const uint32_t newCount = oldCount * 2;  // no wrap: oldCount <= 2^29
    if (newCount > kMaxSlotCount) return zelStatusOutOfMemory;
    zelHashEntry **newSlots = allocateSlots(newCount);
    if (newSlots == nullptr) return zelStatusOutOfMemory;

    zelHashEntry **oldSlots = table->slots;
    table->slotCount = newCount;
    table->growLimit = newCount / 3;
    table->slots = newSlots;

    // Walk the old array upward: among keys sharing a new home slot, the one
    // met first takes it.  Keys are distinct, so each search ends at an
    // empty slot; only the entry reference moves.
    //
    // Every entry and every key is visited once, in an order unrelated to
    // where they lie in memory.  Once the table is too large for the cache,
    // the walk starts loading them ahead of use: the entry kEntryLead slots
    // ahead, its key kKeyLead slots ahead.  Smaller tables stay cached, and
    // there the prefetches would only cost.
    constexpr uint32_t kEntryLead = 16, kKeyLead = 8, kPrefetchFrom = 16384;
    const bool prefetch = oldCount >= kPrefetchFrom;
    const uint32_t mask = newCount - 1;
    for (uint32_t i = 0; i < oldCount; ++i) {
        if (prefetch && i + kEntryLead < oldCount && oldSlots[i + kEntryLead] != nullptr)
            __builtin_prefetch(oldSlots[i + kEntryLead]);
        if (prefetch && i + kKeyLead < oldCount && oldSlots[i + kKeyLead] != nullptr)
            __builtin_prefetch(oldSlots[i + kKeyLead]->key);
        zelHashEntry *entry = oldSlots[i];
        if (entry == nullptr) continue;
        zelHashEntry **slot =
            findSlot(newSlots, mask, entry->key, hashKey(entry->key));
        assert(*slot == nullptr);
        *slot = entry;
    }
    std::free(oldSlots);
    return zelStatusSuccess;
}

// True when some slot other than slot `taken` is empty.  The scan starts just
// below `taken`, where the next empty slot of a table with room usually is.
bool hasOtherEmptySlot(const zelHashTable *table, uint32_t taken) {
    const uint32_t mask = table->slotCount - 1;
    for (uint32_t index = (taken - 1) & mask; index != taken; index = (index - 1) & mask) {
        if (table->slots[index] == nullptr) return true;
    }
    return false;
}

}  // namespace

extern "C" {

int zelHashTableInit(zelHashTable *table) {
    table->slotCount = kInitialSlotCount;
    table->growLimit = kInitialSlotCount / 3;
    table->entryCount = 0;
    table->slots = nullptr;
    zelHashEntry **slots = allocateSlots(kInitialSlotCount);
    if (slots == nullptr) return zelStatusOutOfMemory;
    table->slots = slots;
    return zelStatusSuccess;
}

zelHashEntry **zelHashSlot(const zelHashTable *table, const char *key) {
    assert(isLiveShape(table));
    return findSlot(table->slots, table->slotCount - 1, key, hashKey(key));
}

int zelHashIntern(zelHashTable *table, const char *key, void *value) {
    zelHashEntry **slot = zelHashSlot(table, key);
    if (*slot != nullptr) return zelStatusSuccess;  // first value wins

    auto *entry = static_cast<zelHashEntry *>(std::malloc(sizeof(zelHashEntry)));
    if (entry == nullptr) return zelStatusOutOfMemory;
    entry->key = key;
    entry->value = value;
    *slot = entry;

    // The growth test runs after the entry is stored and before it is
    // counted, so the key that finds entryCount == growLimit triggers it.
    if (table->entryCount < table->growLimit) {
        ++table->entryCount;
        return zelStatusSuccess;
    }
    if (enlarge(table) != zelStatusSuccess) {
        // The key stays, uncounted, unless it took the last empty slot: a
        // table without one would never end a search for an absent key.
        // Emptying the slot restores the table exactly, since no other
        // entry's probe path crossed a slot that was empty.
        if (!hasOtherEmptySlot(table, static_cast<uint32_t>(slot - table->slots))) {
            *slot = nullptr;
            std::free(entry);
        }
        return zelStatusOutOfMemory;
    }
    ++table->entryCount;
    return zelStatusSuccess;
}

void zelHashTableFree(zelHashTable *table) {
    zelHashEntry **slots = table->slots;
    if (slots == nullptr) return;
    for (uint32_t i = table->slotCount; i-- > 0;) {
        if (slots[i] != nullptr) std::free(slots[i]);
    }
    std::free(slots);
    table->slots = nullptr;
}

}  // extern "C"
