// key_counter.cpp - see key_counter.h.
#include "key_counter.h"

#include <cstring>
#include <new>

KeyCounter::KeyCounter() : cache_(size_t{1} << kCacheBits, Cached{nullptr, 0, 0}) {
    if (zelHashTableInit(&table_) != zelStatusSuccess) throw std::bad_alloc();
}

KeyCounter::~KeyCounter() { zelHashTableFree(&table_); }

// Tries the one cache slot the hash picks, then the table, and only then interns a copy; the table
// search takes just the key, not the hash.
KeyCounter::Added KeyCounter::add(const char *key, size_t length, uint32_t hash) {
    Cached &cached = cache_[cacheIndex(hash)];
    // Equal lengths are required before memcmp, so it reads past the end of neither key.
    if (cached.entry != nullptr && cached.hash == hash && cached.length == length &&
        std::memcmp(cached.entry->key, key, length) == 0) {
        ++counts_[indexOf(*cached.entry)];
        return Added::Again;
    }
    zelHashEntry *const found = *zelHashSlot(&table_, key);
    if (found != nullptr) {
        // A longer length would be cut by the cast and could match a shorter key, so it stays
        // uncached.
        if (length <= UINT32_MAX) cached = {found, hash, static_cast<uint32_t>(length)};
        ++counts_[indexOf(*found)];
        return Added::Again;
    }
    const char *const copy = arena_.copyKey(key, length);
    if (copy == nullptr) return Added::OutOfMemory;
    const size_t index = counts_.size();
    try {
        // The count precedes the entry, so no entry's index lies past counts_: with 3 keys held,
        // the new one gets index 3 and counts_ grows to 4.
        counts_.push_back(1);
    } catch (const std::bad_alloc &) {
        return Added::OutOfMemory;
    }
    // The value word holds the index; it is never dereferenced.
    void *const value = reinterpret_cast<void *>(static_cast<uintptr_t>(index));  // NOLINT(performance-no-int-to-ptr)
    if (zelHashIntern(&table_, copy, value) == zelStatusSuccess) return Added::New;
    // A failed enlargement may still have kept the key; then its count
    // stays, so every entry has one.
    if (*zelHashSlot(&table_, copy) == nullptr) counts_.pop_back();
    return Added::OutOfMemory;
}

std::vector<const char *> KeyCounter::keysInOrder() const {
    // Indexes follow first occurrence, so placing each key at its own undoes the slot order.
    std::vector<const char *> keys(counts_.size());
    for (uint32_t i = 0; i < table_.slotCount; ++i) {
        if (const zelHashEntry *entry = table_.slots[i]) keys[indexOf(*entry)] = entry->key;
    }
    return keys;
}
