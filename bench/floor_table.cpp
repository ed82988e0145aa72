// SPDX-License-Identifier: MIT
// floor_table.cpp - see floor_table.h.  HASHTAB_FLOOR_NAMESPACE names the
// copy; the build's kernel (ZEL_HASH_FIXED_KERNEL) is the one inlined.
#include "floor_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hash_kernels.h"

namespace HASHTAB_FLOOR_NAMESPACE {
namespace {

inline uint32_t hashOf(const char *key) { return ZEL_HASH_FIXED_KERNEL(key); }

// A zeroed slot array from malloc; the empty asm keeps the compiler from
// making calloc of it, as the module does.
zelHashEntry **allocateSlots(uint32_t count) {
    auto **slots = static_cast<zelHashEntry **>(std::malloc(size_t{count} * sizeof(zelHashEntry *)));
    if (slots == nullptr) std::abort();
    __asm__ volatile("" : : "r"(slots) : "memory");
    for (uint32_t i = 0; i < count; ++i) slots[i] = nullptr;
    return slots;
}

// Returns the slot holding an equal key, or the empty slot where the key would go, so build can
// store straight through the result. The loop has no other exit, so the array must keep at least
// one empty slot; growLimit sees to that. Masking needs a power-of-two count and wraps the
// downward step: with mask 255, slot 0 is followed by 255.
inline zelHashEntry **findSlot(zelHashEntry **slots, uint32_t mask, const char *key) {
    uint32_t i = hashOf(key) & mask;
    for (;;) {
        const zelHashEntry *entry = slots[i];
        if (entry == nullptr || (entry->key[0] == key[0] && std::strcmp(entry->key, key) == 0)) return &slots[i];
        i = (i - 1) & mask;
    }
}

// Compares no keys: entries coming from the old array are already distinct, so the first empty
// slot is the right one.
inline void place(zelHashEntry **slots, uint32_t mask, zelHashEntry *entry) {
    uint32_t i = hashOf(entry->key) & mask;
    while (slots[i] != nullptr) i = (i - 1) & mask;
    slots[i] = entry;
}

// Takes the place of an empty slot's entry in the prefetching walk, where reading key through a
// null pointer would fault.
const zelHashEntry kStandIn = {"", nullptr};

// Moves entry pointers, not entries. Colliding entries settle in the order they are met, so both
// variants must walk upward from slot 0 to give the same layout.
template <bool Prefetch>
void enlarge(zelHashTable *table) {
    const uint32_t oldCount = table->slotCount, newCount = 2 * oldCount, mask = newCount - 1;
    zelHashEntry **oldSlots = table->slots, **newSlots = allocateSlots(newCount);
    constexpr uint32_t kEntryLead = 32, kKeyLead = 16;
    uint32_t i = 0;
    if (Prefetch) {
        // The bound keeps both look-ahead reads inside the old array. With 256 slots this loop
        // handles 0 to 223 and the plain loop below finishes 224 to 255.
        for (; i + kEntryLead < oldCount; ++i) {
            const zelHashEntry *ahead = oldSlots[i + kEntryLead], *near = oldSlots[i + kKeyLead];
            __builtin_prefetch(ahead != nullptr ? ahead : &kStandIn);
            // This really loads the entry to get its key pointer; that entry was prefetched 16
            // steps earlier.
            __builtin_prefetch((near != nullptr ? near : &kStandIn)->key);
            if (oldSlots[i] != nullptr) place(newSlots, mask, oldSlots[i]);
        }
    }
    for (; i < oldCount; ++i)
        if (oldSlots[i] != nullptr) place(newSlots, mask, oldSlots[i]);
    std::free(oldSlots);
    table->slotCount = newCount;
    table->growLimit = newCount / 3;
    table->slots = newSlots;
}

template <bool Prefetch>
void build(zelHashTable *table, const char *const *keys, size_t count) {
    table->slotCount = 256;
    table->growLimit = 256 / 3;
    table->entryCount = 0;
    table->slots = allocateSlots(256);
    for (size_t k = 0; k < count; ++k) {
        zelHashEntry **slot = findSlot(table->slots, table->slotCount - 1, keys[k]);
        // A repeated key keeps its first entry and value and is not counted again.
        if (*slot != nullptr) continue;
        auto *entry = static_cast<zelHashEntry *>(std::malloc(sizeof(zelHashEntry)));
        if (entry == nullptr) std::abort();
        entry->key = keys[k];
        entry->value = const_cast<char *>(keys[k]) + 1;
        *slot = entry;
        // Compares the count before the increment: with limit 85, the 86th distinct key doubles
        // 256 slots to 512 and the limit becomes 170.
        if (table->entryCount++ == table->growLimit) enlarge<Prefetch>(table);
    }
}

}  // namespace

const char *kernelName() {
    return ZEL_HASH_FIXED_KERNEL == zel_hash::hashPortable ? "portable"
#if ZEL_HASH_HAVE_SSE2
           : ZEL_HASH_FIXED_KERNEL == zel_hash::hashSse2 ? "sse2"
#endif
                                                         : "avx2";
}

void buildPlain(zelHashTable *table, const char *const *keys, size_t count) { build<false>(table, keys, count); }
void buildPrefetched(zelHashTable *table, const char *const *keys, size_t count) {
    build<true>(table, keys, count);
}

void release(zelHashTable *table) {
    // Entries go first, since their only pointers are in the array.
    for (uint32_t i = table->slotCount; i-- > 0;)
        if (table->slots[i] != nullptr) std::free(table->slots[i]);
    std::free(table->slots);
    table->slots = nullptr;
}

size_t countPresent(const zelHashTable *table, const char *const *keys, size_t count) {
    size_t present = 0;
    for (size_t k = 0; k < count; ++k) present += *findSlot(table->slots, table->slotCount - 1, keys[k]) != nullptr;
    return present;
}

__attribute__((noinline)) zelHashEntry **slotOf(const zelHashTable *table, const char *key) {
    return findSlot(table->slots, table->slotCount - 1, key);
}

}  // namespace HASHTAB_FLOOR_NAMESPACE
