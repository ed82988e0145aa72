// SPDX-License-Identifier: MIT
// key_counter.cpp - see key_counter.h.
#include "table/key_counter.h"

#include <cstring>
#include <new>

KeyCounter::KeyCounter() {
    if (zelHashTableInit(&table_) != zelStatusSuccess) throw std::bad_alloc();
}

KeyCounter::~KeyCounter() { zelHashTableFree(&table_); }

KeyCounter::Added KeyCounter::add(const char *key, size_t length, uint32_t hash, uint64_t head, bool lasting) {
    RecentKeys::Slot &cached = cache_.slotFor(hash);
    if (RecentKeys::holds(cached, key, length, head,
                          [](const char *a, const char *b, size_t n) { return std::memcmp(a, b, n) == 0; })) {
        ++counts_[cached.index];
        return Added::Again;
    }
    zelHashEntry *const *const slot = zelHashSlot(&table_, key);
    // A search steps down from the home slot to the key or an empty slot.
    const uint32_t mask = table_.slotCount - 1;
    ++tableSearches_;
    slotsInspected_ += ((hash - static_cast<uint32_t>(slot - table_.slots)) & mask) + 1;
    const zelHashEntry *const found = *slot;
    if (found != nullptr) {
        const size_t index = indexOf(*found);
        RecentKeys::remember(cached, found->key, length, head, index);
        ++counts_[index];
        return Added::Again;
    }
    const char *const copy = lasting ? key : arena_.copyKey(key, length);
    if (copy == nullptr) return Added::OutOfMemory;
    const size_t index = counts_.size();
    try {
        counts_.push_back(1);
    } catch (const std::bad_alloc &) {
        return Added::OutOfMemory;
    }
    // The value word holds the index; it is never dereferenced.
    void *const value = reinterpret_cast<void *>(static_cast<uintptr_t>(index));  // NOLINT(performance-no-int-to-ptr)
    if (zelHashIntern(&table_, copy, value) == zelStatusSuccess) {
        RecentKeys::remember(cached, copy, length, head, index);
        if (lasting) lastingBytes_ += length + 1;
        return Added::New;
    }
    // A failed enlargement may still have kept the key; then its count
    // stays, so every entry has one.
    if (*zelHashSlot(&table_, copy) == nullptr) counts_.pop_back();
    return Added::OutOfMemory;
}
