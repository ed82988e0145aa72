// SPDX-License-Identifier: MIT
// hashtab.hpp - a C++17 owner for the interning table of hashtab.h.
//
// Design
// ------
// zel::HashTable holds one zelHashTable record, sets it up when constructed
// and releases it when destroyed.  It is move-only: a move hands the slot
// array and every entry to the new owner and leaves the source without an
// array.  Everything is inline and calls only the four C functions, so the
// header adds no symbol to the library and throws nothing; it works with
// -fno-exceptions.
//
// Failures are reported, not thrown.  A failed set-up leaves a table without
// an array: ok() is false and status() says why.  A moved-from table is in
// the same state with status() zelStatusSuccess.  A table without an array
// is empty and refuses to grow: find() returns null, intern() returns
// zelStatusOutOfMemory, iteration visits nothing and capacity() is 0.
// Nothing else differs from the C functions: intern() returns what
// zelHashIntern returns, and keys are borrowed, not copied, so each must
// stay alive and unchanged until the table is destroyed.
//
// size() counts the entries the table holds, which is what iteration visits.
// That is entryCount plus one for each enlargement that failed after its key
// was kept (see zelHashIntern): the table notices those from intern()'s
// result and counts them itself.  record().entryCount is the C counter.
//
// insert() is the find-or-insert in one call: it enters the key unless its
// bytes are present, as intern() does, and says which entry holds the key and
// whether this call entered it, as std::map::try_emplace does:
//
//     auto [entry, inserted, status] = table.insert(word, &id);
//
// entry is the key's entry whether it was new or not (so entry->value is the
// first value), or null when the key could not be entered.  contains() says
// whether a key is present.
//
// Iteration walks the slot array from slot 0 upward and yields each entry,
// skipping empty slots.  Iterators and entry pointers from find() obey the
// C rules: an iterator is invalidated by an intern() that enters a new key
// (the array may be replaced); an entry keeps its address until the table
// is destroyed.  Calls on one table must not overlap.
#ifndef ZEL_HASHTAB_HPP
#define ZEL_HASHTAB_HPP

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "hashtab.h"

namespace zel {

// What HashTable::insert() did.
struct InternResult {
    const zelHashEntry *entry;  // the key's entry, or null if it was not entered
    bool inserted;              // whether this call entered the key
    int status;                 // zelHashIntern's status
};

class HashTable {
public:
    class iterator;

    // Sets up an empty table of 256 slots; check ok() before using it.
    HashTable() noexcept : status_(zelHashTableInit(&table_)) {}

    HashTable(HashTable &&other) noexcept
        : table_(other.table_), status_(other.status_), uncounted_(other.uncounted_) {
        other.disown();
    }

    // Releases this table, then takes over `other`'s.
    HashTable &operator=(HashTable &&other) noexcept {
        if (this != &other) {
            zelHashTableFree(&table_);
            table_ = other.table_;
            status_ = other.status_;
            uncounted_ = other.uncounted_;
            other.disown();
        }
        return *this;
    }

    HashTable(const HashTable &) = delete;
    HashTable &operator=(const HashTable &) = delete;

    ~HashTable() { zelHashTableFree(&table_); }

    // True while the table has its slot array.
    bool ok() const noexcept { return table_.slots != nullptr; }
    // zelStatusSuccess, or zelStatusOutOfMemory when the set-up failed.
    int status() const noexcept { return status_; }

    // Enters `key` with `value` unless its bytes are present (the first value
    // stays).  Returns zelHashIntern's status; zelStatusOutOfMemory without
    // an array.  `key` must outlive the table.
    int intern(const char *key, void *value = nullptr) noexcept {
        return ok() ? enter(key, value) : zelStatusOutOfMemory;
    }

    // Enters `key` with `value` unless its bytes are present, and returns the
    // key's entry (new or not), whether this call entered it, and
    // zelHashIntern's status.  A failed enlargement keeps the key: entry set,
    // inserted true, status zelStatusOutOfMemory.  A failure that keeps
    // nothing, or a table without an array, gives a null entry.
    InternResult insert(const char *key, void *value = nullptr) noexcept {
        if (!ok()) return {nullptr, false, zelStatusOutOfMemory};
        zelHashEntry *const *slot = zelHashSlot(&table_, key);
        if (*slot != nullptr) return {*slot, false, zelStatusSuccess};
        const std::uint32_t slotCount = table_.slotCount;
        const int status = enter(key, value);
        // Unless the table doubled, which replaces its array, the key went
        // into the empty slot found above, or nowhere: placement is fixed.
        const zelHashEntry *entry = table_.slotCount == slotCount ? *slot : *zelHashSlot(&table_, key);
        return {entry, entry != nullptr, status};
    }

    // The entry whose key has the bytes of `key`, or null.
    const zelHashEntry *find(const char *key) const noexcept {
        return ok() ? *zelHashSlot(&table_, key) : nullptr;
    }
    // Whether a key with the bytes of `key` is present.
    bool contains(const char *key) const noexcept { return find(key) != nullptr; }

    // Entries held; equal to the number iteration visits.
    std::size_t size() const noexcept {
        return ok() ? std::size_t{table_.entryCount} + uncounted_ : 0;
    }
    bool empty() const noexcept { return size() == 0; }
    // Slots in the array (slotCount); 0 without an array.
    std::size_t capacity() const noexcept { return ok() ? table_.slotCount : 0; }

    // The C record, for reading its fields or passing it to zelHashSlot.
    const zelHashTable &record() const noexcept { return table_; }

    iterator begin() const noexcept;
    iterator end() const noexcept;

private:
    // zelHashIntern on the live table.  Out of memory with the key found
    // means it was new, was kept and was not counted: only a failed
    // enlargement does that, and size() counts it here.
    int enter(const char *key, void *value) noexcept {
        const int result = zelHashIntern(&table_, key, value);
        if (result != zelStatusSuccess && *zelHashSlot(&table_, key) != nullptr) ++uncounted_;
        return result;
    }

    // Leaves this object without an array, so its destructor does nothing.
    void disown() noexcept {
        table_.slots = nullptr;
        status_ = zelStatusSuccess;
        uncounted_ = 0;
    }

    zelHashTable table_{};
    int status_;
    std::uint32_t uncounted_ = 0;  // entries kept by failed enlargements
};

// Walks the slot array upward, stopping only at occupied slots.
class HashTable::iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = zelHashEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const zelHashEntry *;
    using reference = const zelHashEntry &;

    iterator() noexcept = default;

    reference operator*() const noexcept { return **slot_; }
    pointer operator->() const noexcept { return *slot_; }
    iterator &operator++() noexcept {
        ++slot_;
        skipEmpty();
        return *this;
    }
    iterator operator++(int) noexcept {
        iterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const iterator &a, const iterator &b) noexcept {
        return a.slot_ == b.slot_;
    }
    friend bool operator!=(const iterator &a, const iterator &b) noexcept {
        return a.slot_ != b.slot_;
    }

private:
    friend class HashTable;
    iterator(zelHashEntry *const *slot, zelHashEntry *const *end) noexcept
        : slot_(slot), end_(end) {
        skipEmpty();
    }
    void skipEmpty() noexcept {
        while (slot_ != end_ && *slot_ == nullptr) ++slot_;
    }

    zelHashEntry *const *slot_ = nullptr;
    zelHashEntry *const *end_ = nullptr;
};

inline HashTable::iterator HashTable::begin() const noexcept {
    zelHashEntry *const *first = table_.slots;
    return iterator(first, first + capacity());
}

inline HashTable::iterator HashTable::end() const noexcept {
    zelHashEntry *const *last = table_.slots + capacity();
    return iterator(last, last);
}

}  // namespace zel

#endif  // ZEL_HASHTAB_HPP
