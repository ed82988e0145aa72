// SPDX-License-Identifier: MIT
// key_counter.h - interns lines as keys and counts how often each occurs.
//
// Every distinct key is copied into a KeyArena and entered in the hash
// table once, with its index as the entry's value word: 0 for the first
// distinct key, 1 for the next, in order of first occurrence.  The index
// selects the key's occurrence count, so a repeated key costs one search
// and one increment, and the table alone maps a key to its count.
//
// The table's fixed hash places short keys in long occupied runs, so the
// same few searches would pay many slots again and again: a cache of
// recent keys (count/recent_keys.h), indexed by a mix of the table's hash, sits
// in front of the table.
//
// This counter keeps the table's layout for the report.  Keys that share
// the hash make its searches long, as the table's would be; the counting
// modes use SeededCounter instead (count/seeded_counter.h).
//
// A search in the table follows three dependent loads (slot, entry, key
// bytes), which miss the processor cache once the table outgrows it.  Keys
// are independent, so a caller that knows the next keys can start those
// loads early with prefetch(), which is the module header's
// zel::prefetchSearch with the cache's slot beside it.  The hash and the
// slot layout are the table's documented interface; a prefetch made stale
// by an enlargement costs nothing but its load.
#ifndef ZEL_TOOLS_KEY_COUNTER_H
#define ZEL_TOOLS_KEY_COUNTER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "count/counting.h"
#include "count/key_arena.h"
#include "count/recent_keys.h"
#include "hashtab.h"
#include "key/key_hash.h"

class KeyCounter {
public:
    // Throws std::bad_alloc when the table cannot be set up.
    KeyCounter();
    ~KeyCounter();
    KeyCounter(const KeyCounter &) = delete;
    KeyCounter &operator=(const KeyCounter &) = delete;

    using Added = counting::Added;

    // Counts one occurrence of `key`, NUL-terminated after `length` bytes
    // and free of NUL bytes before; its bytes need to live only during the
    // call, unless `lasting`: then they outlive the counter (a kept reader
    // buffer), and a new key is entered where it is rather than copied.
    // Returns New when it is the first occurrence, Again otherwise,
    // and OutOfMemory when a new key could not be stored or the table could
    // not grow.  A key the table kept despite the failure is counted; any
    // other is not, and the counter is as before.  `hash` is keyHashOf the
    // key and `head` its headOf() (key/key_hash.h).
    Added add(const char *key, size_t length, uint32_t hash, uint64_t head, bool lasting = false);

    using Stage = counting::Stage;

    // Starts loading what adding a key with `hash` reads at `stage`: what
    // zel::prefetchSearch loads for the table's search, and at HomeSlots
    // the cache's slot too.  KeyBytes loads nothing: the caller hashed the
    // key.  Each stage reads what the one before loaded.
    void prefetch(uint32_t hash, Stage stage) const {
        if (stage == Stage::HomeSlots) cache_.prefetch(hash);
        zel::prefetchSearch(table_, hash, stage);
    }

    const zelHashTable &table() const { return table_; }

    // Occurrences of each distinct key, by index.
    const std::vector<uint64_t> &counts() const { return counts_; }

    // The index an entry of this table holds.
    static size_t indexOf(const zelHashEntry &entry) {
        return static_cast<size_t>(reinterpret_cast<uintptr_t>(entry.value));
    }

    // Heap bytes taken for the keys' copies, and the lasting keys' bytes
    // with their NULs, which are held where they were read.
    size_t keyBytes() const { return arena_.bytesReserved() + lastingBytes_; }

    // Searches made in the table so far (a key the cache answered costs
    // none), and the slots they inspected: a key shared by many keys' hash
    // makes the second grow with the square of their number.
    uint64_t tableSearches() const { return tableSearches_; }
    uint64_t slotsInspected() const { return slotsInspected_; }

private:
    KeyArena arena_;  // declared before the table, so released after it
    zelHashTable table_;
    std::vector<uint64_t> counts_;
    RecentKeys cache_;
    uint64_t tableSearches_ = 0;
    uint64_t slotsInspected_ = 0;
    size_t lastingBytes_ = 0;
};

#endif
