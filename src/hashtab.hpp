// SPDX-License-Identifier: MIT
// hashtab.hpp - a C++17 owner for the interning table of hashtab.h.
//
// Design
// ------
// zel::HashTable holds one zelHashTable record, sets it up when constructed
// and releases it when destroyed.  It is move-only: a move hands the slot
// array and every entry to the new owner and leaves the source without an
// array.  Everything is inline and calls only the four C functions (and,
// for batches, the C library's strlen and strcmp), so the header adds no
// symbol to the library and throws nothing; it works with -fno-exceptions.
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
//
// Searches in batches
// -------------------
// Beyond the processor's caches a search waits for three loads, each needing
// the one before: the home slot, the entry in it, that entry's key.  One
// search at a time, the processor can start none of them early.  A batch can:
// findEachSlot() and findSlots() search a run of keys, and while they
// compare one key they have already started the loads of the keys that
// follow, each stage of a search a few keys further ahead than the next
// (searchInStages(), kSearchLead): the key's own bytes, its home slot and
// the one below, the entries in them, their keys (a key's first two cache
// lines).  Their results are exactly zelHashSlot's, key by key.
//
// It reads only what the C interface documents, the record layouts and the
// slot array.  The hash is computed here, keyHash(): the documented h = h *
// 31 + byte, after strlen, sixteen bytes a step in two 64-bit words, reading
// no byte past the key's NUL (the module's block kernels read around the key
// and need its build's care; a header compiled by every caller's compiler
// cannot give it).  The probe is the documented one, findSlot().  While the
// slot array fits the processor's caches (kStagedFrom), loading ahead gains
// less than the second hash costs, and the batch calls zelHashSlot key by
// key; BatchLoads chooses otherwise.
//
// A batch only reads the table, and calls on one table must not overlap, so
// no enlargement can happen during a batch; the slots it returns stay valid
// as zelHashSlot's do, until an intern that enters a new key.  There is no
// interning batch: zelHashIntern enters one key at a time, which keeps
// first-value-wins and the growth rule exactly.  A caller with its own work
// per key (internstat counting lines) drives searchInStages() itself, with
// prefetchSearch() for the table's stages.
#ifndef ZEL_HASHTAB_HPP
#define ZEL_HASHTAB_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "hashtab.h"

namespace zel {

namespace detail {

// 31^k modulo 2^32.
constexpr std::uint32_t powerOf31(int k) { return k == 0 ? 1u : 31u * powerOf31(k - 1); }
constexpr std::uint32_t kPowerOf31[9] = {powerOf31(0), powerOf31(1), powerOf31(2),
                                         powerOf31(3), powerOf31(4), powerOf31(5),
                                         powerOf31(6), powerOf31(7), powerOf31(8)};

// The 8 (or 4) bytes at `p` as a little-endian word: the first byte lowest,
// on every target.  Compilers make one load of it.
inline std::uint64_t word64(const char *p) noexcept {
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 |
           std::uint64_t{b[3]} << 24 | std::uint64_t{b[4]} << 32 | std::uint64_t{b[5]} << 40 |
           std::uint64_t{b[6]} << 48 | std::uint64_t{b[7]} << 56;
}
inline std::uint64_t word32(const char *p) noexcept {
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    return std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 |
           std::uint64_t{b[3]} << 24;
}

// b0 * 31^7 + b1 * 31^6 + ... + b7 for the bytes of a little-endian word,
// modulo 2^32: adjacent bytes pair up in 16-bit lanes (at most 8160), pairs
// in 32-bit lanes (at most 7849920), and the two halves as q * 31^4 + q'.
inline std::uint32_t wordSum(std::uint64_t w) noexcept {
    constexpr std::uint64_t kBytes = 0x00FF00FF00FF00FFull, kPairs = 0x0000FFFF0000FFFFull;
    const std::uint64_t pairs = (w & kBytes) * 31u + ((w >> 8) & kBytes);
    const std::uint64_t quads = (pairs & kPairs) * 961u + ((pairs >> 16) & kPairs);
    return static_cast<std::uint32_t>(quads) * kPowerOf31[4] + static_cast<std::uint32_t>(quads >> 32);
}

// The last `rest` (1..7) bytes of a key of `length` bytes, in the highest
// byte positions of a word and zeros below: the word's sum is then their
// own hash, since leading zeros add nothing.  Only the key's bytes are read.
inline std::uint64_t lastBytes(const char *key, std::size_t length, std::size_t rest) noexcept {
    const unsigned below = static_cast<unsigned>(8 * (8 - rest));
    if (length >= 8) return word64(key + length - 8) >> below << below;
    // Two reads of four bytes, or three of one, that may overlap: bytes that
    // land in the same position are the same byte.
    if (rest >= 4) return word32(key + rest - 4) << 32 | word32(key) << below;
    const auto byte = [key](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(key[i])}; };
    return byte(0) << below | byte(rest / 2) << (below + 8 * (rest / 2)) | byte(rest - 1) << 56;
}

// Starts loading the cache line at `address` (no access, no fault).  GCC
// counts a prefetch as no effect at all, so a function that only prefetches
// would be found to have none and its calls dropped; the empty volatile asm
// is an effect, and costs no instruction.
inline void prefetch(const void *address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
    __asm__ __volatile__("" : : "r"(address));
#else
    (void)address;
#endif
}

// The cache line after the one holding `key`'s first byte, where a key of
// more than a few bytes often goes on; only ever prefetched.
inline const void *lineAfter(const char *key) noexcept {
    const std::uintptr_t next = (reinterpret_cast<std::uintptr_t>(key) | 63u) + 1u;
    return reinterpret_cast<const void *>(next);  // NOLINT(performance-no-int-to-ptr): prefetched only
}

// What a stage prefetches for an empty slot, so that no stage branches on it.
inline constexpr zelHashEntry kNoEntry = {"", nullptr};
inline const zelHashEntry *orNoEntry(const zelHashEntry *entry) noexcept {
    return entry != nullptr ? entry : &kNoEntry;
}

}  // namespace detail

// The key's hash as the table defines it: h = h * 31 + byte over its
// unsigned bytes up to the NUL, modulo 2^32.  The home slot is
// keyHash(key) & (slotCount - 1).  Reads the key's bytes only.
inline std::uint32_t keyHash(const char *key) noexcept {
    using detail::kPowerOf31;
    using detail::wordSum;
    using detail::word64;
    const std::size_t length = std::strlen(key);
    std::uint32_t h = 0;
    std::size_t done = 0;
    // Two words a step: their sums do not wait for each other.
    for (; done + 16 <= length; done += 16) {
        h = h * (kPowerOf31[8] * kPowerOf31[8]) + wordSum(word64(key + done)) * kPowerOf31[8] +
            wordSum(word64(key + done + 8));
    }
    if (done + 8 <= length) {
        h = h * kPowerOf31[8] + wordSum(word64(key + done));
        done += 8;
    }
    const std::size_t rest = length - done;
    if (rest == 0) return h;
    return h * kPowerOf31[rest] + wordSum(detail::lastBytes(key, length, rest));
}

// The slot a search for `key`, whose keyHash() is `hash`, ends at in the live
// `table`: the documented probe, which is zelHashSlot's, so the result is
// zelHashSlot(&table, key).  From the home slot down, wrapping from slot 0 to
// the last, to the first empty slot or the slot holding an entry with the
// same bytes (its first byte compared first).  Never fails.
inline zelHashEntry **findSlot(const zelHashTable &table, const char *key, std::uint32_t hash) noexcept {
    const std::uint32_t mask = table.slotCount - 1;
    zelHashEntry **slots = table.slots;
    std::uint32_t index = hash & mask;
    while (slots[index] != nullptr &&
           (slots[index]->key[0] != key[0] || std::strcmp(slots[index]->key, key) != 0))
        index = (index - 1) & mask;
    return &slots[index];
}

// The loads of a search that can be started ahead of it, in the order the
// search needs them.
enum class SearchStage {
    KeyBytes,    // the searched key's own bytes, which its hash reads
    HomeSlots,   // the home slot and the slot below it
    Entries,     // the entries in those slots
    StoredKeys,  // those entries' keys, whose first bytes the search tests
};

// Starts the loads of `stage` (HomeSlots, Entries or StoredKeys) of a search
// in the live `table` for a key whose keyHash() is `hash`.  Each stage reads
// what the stage before loaded.  Changes nothing; a stage made stale by an
// intern only costs its loads.
inline void prefetchSearch(const zelHashTable &table, std::uint32_t hash, SearchStage stage) noexcept {
    const std::uint32_t mask = table.slotCount - 1;
    zelHashEntry *const *home = &table.slots[hash & mask];
    zelHashEntry *const *below = &table.slots[(hash - 1) & mask];
    switch (stage) {
    case SearchStage::KeyBytes:
        break;
    case SearchStage::HomeSlots:
        detail::prefetch(home);
        detail::prefetch(below);
        break;
    case SearchStage::Entries:
        detail::prefetch(detail::orNoEntry(*home));
        detail::prefetch(detail::orNoEntry(*below));
        break;
    case SearchStage::StoredKeys:
        detail::prefetch(detail::orNoEntry(*home)->key);
        detail::prefetch(detail::lineAfter(detail::orNoEntry(*home)->key));
        detail::prefetch(detail::orNoEntry(*below)->key);
        break;
    }
}

// How many keys ahead of the key being searched each stage's loads start:
// a stage has that many searches' work to arrive behind, and every stage
// reads what the one before it loaded.
constexpr std::size_t kSearchLead[] = {32, 24, 16, 8};  // by SearchStage

namespace detail {

// Step `step` of searchInStages, whose keys [0, count) take their stages and
// searches at their own steps; Checked when some of them may lie outside.
template <bool Checked, SearchStage Stage, typename Prefetch>
inline void stageAt(std::size_t step, std::size_t count, Prefetch &prefetch) {
    constexpr std::size_t delay = kSearchLead[0] - kSearchLead[static_cast<int>(Stage)];
    if (!Checked || (step >= delay && step - delay < count)) prefetch(step - delay, Stage);
}
template <bool Checked, typename Prefetch, typename Visit>
inline void stepAt(std::size_t step, std::size_t count, Prefetch &prefetch, Visit &visit) {
    stageAt<Checked, SearchStage::KeyBytes>(step, count, prefetch);
    stageAt<Checked, SearchStage::HomeSlots>(step, count, prefetch);
    stageAt<Checked, SearchStage::Entries>(step, count, prefetch);
    stageAt<Checked, SearchStage::StoredKeys>(step, count, prefetch);
    if (!Checked || step >= kSearchLead[0]) visit(step - kSearchLead[0]);
}

}  // namespace detail

// Calls visit(i) for i = 0 .. count - 1, in order, and before it
// prefetch(j, stage) for every key j < count as it comes kSearchLead[stage]
// keys ahead, each key's stages in SearchStage's order.  prefetch may only
// start loads; visit does the work.
template <typename Prefetch, typename Visit>
inline void searchInStages(std::size_t count, Prefetch &&prefetch, Visit &&visit) {
    constexpr std::size_t kFirst = kSearchLead[0];
    std::size_t step = 0;
    for (; step < kFirst; ++step) detail::stepAt<true>(step, count, prefetch, visit);
    for (; step < count; ++step) detail::stepAt<false>(step, count, prefetch, visit);
    for (; step < count + kFirst; ++step) detail::stepAt<true>(step, count, prefetch, visit);
}

// How a batch searches: Staged starts every key's loads ahead; KeyByKey
// calls zelHashSlot for each key, which is faster while the table lies in
// the cache; Auto stages once the slot array is larger than kStagedFrom.
// Measured on an AMD EPYC (1 MiB of L2 a core): staged hits took 0.3 to 0.6
// of the time from 4 MiB of slots on, misses from 32 MiB; at 1 MiB both
// were slower staged.
enum class BatchLoads { Auto, Staged, KeyByKey };
constexpr std::size_t kStagedFrom = std::size_t{2} << 20;  // bytes of slot array

namespace detail {

// The search of a batch: found(i, slot) for each key in order, where slot
// is zelHashSlot(&table, keys[i]).
template <typename Found>
inline void searchBatch(const zelHashTable &table, const char *const *keys, std::size_t count,
                        BatchLoads loads, Found &&found) {
    if (loads == BatchLoads::KeyByKey ||
        (loads == BatchLoads::Auto && std::size_t{table.slotCount} * sizeof(zelHashEntry *) <= kStagedFrom)) {
        for (std::size_t i = 0; i < count; ++i) found(i, zelHashSlot(&table, keys[i]));
        return;
    }
    // Each key's hash, from its HomeSlots stage to its search.
    constexpr std::size_t kHeld = 32;
    static_assert(kHeld > kSearchLead[static_cast<int>(SearchStage::HomeSlots)],
                  "a key's hash is held until its search");
    std::uint32_t hashes[kHeld] = {};
    // A copy of the record, which strcmp, called on the way, cannot change:
    // its fields stay in registers.
    const zelHashTable record = table;
    searchInStages(
        count,
        [&](std::size_t j, SearchStage stage) {
            if (stage == SearchStage::KeyBytes) {
                prefetch(keys[j]);
                prefetch(lineAfter(keys[j]));
                return;
            }
            if (stage == SearchStage::HomeSlots) hashes[j % kHeld] = keyHash(keys[j]);
            prefetchSearch(record, hashes[j % kHeld], stage);
        },
        [&](std::size_t i) { found(i, findSlot(record, keys[i], hashes[i % kHeld])); });
}

}  // namespace detail

// For each of the `count` keys, in order, found(i, slot) with slot =
// zelHashSlot(&table, keys[i]) in the live `table`: the slot holding the
// entry with the bytes of keys[i], or the empty slot where it would go.
// Keys may repeat and lie anywhere; count may be 0.  Never allocates, never
// fails, changes nothing; `found` may read the table but not intern into it.
template <typename Found>
inline void findEachSlot(const zelHashTable &table, const char *const *keys, std::size_t count, Found &&found,
                         BatchLoads loads = BatchLoads::Auto) {
    detail::searchBatch(table, keys, count, loads, found);
}

// slots[i] = zelHashSlot(&table, keys[i]) for each of the `count` keys, as
// findEachSlot searches them.
inline void findSlots(const zelHashTable &table, const char *const *keys, std::size_t count,
                      zelHashEntry **slots[], BatchLoads loads = BatchLoads::Auto) noexcept {
    findEachSlot(table, keys, count, [slots](std::size_t i, zelHashEntry **slot) { slots[i] = slot; }, loads);
}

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
    // found[i] = find(keys[i]) for each of the `count` keys, searched as a
    // batch (findSlots): the entry with the bytes of keys[i], or null.
    void find(const char *const *keys, std::size_t count, const zelHashEntry **found,
              BatchLoads loads = BatchLoads::Auto) const noexcept;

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

inline void HashTable::find(const char *const *keys, std::size_t count, const zelHashEntry **found,
                            BatchLoads loads) const noexcept {
    if (!ok()) {
        for (std::size_t i = 0; i < count; ++i) found[i] = nullptr;
        return;
    }
    findEachSlot(table_, keys, count, [found](std::size_t i, zelHashEntry *const *slot) { found[i] = *slot; }, loads);
}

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
