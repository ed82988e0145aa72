// SPDX-License-Identifier: MIT
// seeded_counter.h - the counting modes' table: each distinct key once, in
// order of first occurrence, with its count and the first line that held
// it, found through a hash that no input can be chosen against.
//
// --unique, --count and --top need the counts, not the table's layout, so
// they count here rather than in the module's table, whose fixed hash lets
// crafted lines share a hash and make every search for them step over all
// the others (the report shows that cost; table/key_counter.h).  Here the hash
// is keyed with random bits each run (key/seeded_hash.h), so searches stay a
// few slots long on any input and counting costs about what awk's does.
//
// The slots are 64-bit words, open addressing with linear probing, at most
// half full: the low 32 bits of a key's hash in the high half, the key's
// index + 1 in the low half (0 is empty).  The home slot is those hash bits
// modulo the slot count, so the table grows from the slots alone and a
// search compares a key's bytes only where its 32 hash bits match.  The
// keys' records are kept in blocks of fixed size by index, so growing
// never copies them; the slot array and the record blocks come from
// toolAllocation().
//
// A cache of recent keys sits in front (recent_keys.h), and a caller that
// knows the next keys can start their loads early (prefetch()), as with
// KeyCounter.
#ifndef ZEL_TOOLS_SEEDED_COUNTER_H
#define ZEL_TOOLS_SEEDED_COUNTER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "count/counting.h"
#include "count/key_arena.h"
#include "count/recent_keys.h"
#include "key/key_choice.h"
#include "key/seeded_hash.h"
#include "system/allocation.h"

class SeededCounter {
public:
    using Added = counting::Added;

    // With `foldCase`, keys compare and hash with the ASCII letters folded
    // to lower case (foldedWord, key/key_choice.h); the caller hands in
    // keys as read, with their heads folded.  Without `keepCounts` every
    // count stays 1: --unique without a count filter reads none, and a
    // repeated key then costs no write to its record, which on a large key
    // set would miss the processor's cache.  Throws std::bad_alloc when the
    // first slots cannot be had.
    SeededCounter(bool foldCase, bool keepCounts);
    ~SeededCounter();
    SeededCounter(const SeededCounter &) = delete;
    SeededCounter &operator=(const SeededCounter &) = delete;

    // The hash of a key of `length` bytes whose headOf() (key/key_hash.h) is
    // `head`, folded when folding.
    uint64_t hashOf(const char *key, size_t length, uint64_t head) const {
        if (!foldCase_) return seeded_hash::hashOf(secret_, key, length, head);
        return seeded_hash::hashOfWords(secret_, key, length, head,
                                        [](const char *bytes) { return foldedWord(seeded_hash::word(bytes)); });
    }

    // hashOf without folding, from a copy of the secret bits that a loop
    // storing the hashes it makes keeps in registers.
    struct PlainHash {
        seeded_hash::Secret secret;
        uint64_t operator()(const char *key, size_t length, uint64_t head) const {
            return seeded_hash::hashOf(secret, key, length, head);
        }
    };
    PlainHash plainHash() const { return {secret_}; }

    // What a new key keeps: the line printed for it, and where the key is.
    struct KeptLine {
        const char *line;   // `lineLength` bytes, no NUL among them
        size_t lineLength;
        size_t keyOffset;   // where the key, as read (not folded), starts in the line
        // Or the key as read, built from the line's fields, when it does
        // not lie in the line: kept after the line's copy.  Null when it
        // does.
        const char *builtKey;
        // `line` is NUL-terminated after its bytes and outlives the counter
        // (a kept reader buffer): it is held where it is, not copied, and
        // a built key is kept apart from it.
        bool lasting;
        // The built key, NUL-terminated, outlives the counter too (a kept
        // block): it is held where it is.
        bool builtKeyLasting = false;
    };

    // Counts one occurrence of `key` (`length` bytes, no NUL among them),
    // with `hash` its hashOf() and `head` its headOf(), folded when
    // folding.  The key needs to live only during the call.  A new key
    // keeps `kept`: a copy of its line, or, when lasting, the line itself.
    // Returns New, Again, or OutOfMemory when a new key could not be stored
    // (a line of 4 GiB or more counts as such); the counter is then as
    // before.
    // A key the cache holds is counted here, inline; others in the table.
    Added add(const char *key, size_t length, uint64_t hash, uint64_t head, const KeptLine &kept) {
        RecentKeys::Slot &cached = cache_.slotFor(static_cast<uint32_t>(hash >> 32));
        if (!RecentKeys::holds(cached, key, length, head,
                               [this](const char *a, const char *b, size_t n) { return sameKey(a, b, n); }))
            return addFromTable(cached, key, length, hash, head, kept);
        if (keepCounts_) ++record(cached.index).count;
        return Added::Again;
    }

    using Stage = counting::Stage;

    // Starts loading what adding a key with `hash` reads at `stage`: at
    // HomeSlots its cache slot and home slot, at Entries the record of the
    // key in the home slot, at StoredKeys that key's bytes; at KeyBytes
    // nothing, since the caller hashed the key.  Each stage reads what the
    // one before loaded.  The stages and their driver are the module
    // header's (count/counting.h), its zel::prefetchSearch is not: that
    // reads a zelHashTable's slots, and these are laid out here and found
    // through another hash.  Its loads go through the header's prefetch,
    // which the compiler cannot drop as a call without effect.
    void prefetch(uint64_t hash, Stage stage) const {
        const uint64_t *const home = &slots_[static_cast<uint32_t>(hash) & mask_];
        if (stage == Stage::HomeSlots) {
            cache_.prefetch(static_cast<uint32_t>(hash >> 32));
            zel::detail::prefetch(home);
        } else if (stage != Stage::KeyBytes && *home != 0) {
            const Record &r = record(static_cast<uint32_t>(*home) - 1);
            zel::detail::prefetch(stage == Stage::Entries ? static_cast<const void *>(&r) : r.line + r.keyOffset);
        }
    }

    // Distinct keys so far; by index, in order of first occurrence, each
    // one's count, its line (NUL-terminated) and its key as first spelt.
    size_t size() const { return size_; }
    uint64_t count(size_t index) const { return record(index).count; }
    const char *line(size_t index) const { return linesApart_.empty() ? record(index).line : lineApart(index); }
    const char *key(size_t index) const { return record(index).line + record(index).keyOffset; }
    size_t keyLength(size_t index) const { return record(index).keyLength; }

private:
    struct Record {
        // The copy in arena_, or a lasting line; a built key follows it.  A
        // lasting line with a built key is held apart (linesApart_): this
        // is then the key, at keyOffset 0.
        const char *line;
        uint32_t keyOffset;
        uint32_t keyLength;
        uint64_t count;
    };
    static constexpr unsigned kBlockBits = 16;  // records per block, as a power of two

    const Record &record(size_t index) const { return blocks_[index >> kBlockBits][index & ((size_t{1} << kBlockBits) - 1)]; }
    Record &record(size_t index) { return blocks_[index >> kBlockBits][index & ((size_t{1} << kBlockBits) - 1)]; }
    // `stored` and `key` are keys as read; with foldCase they compare folded.
    bool sameKey(const char *stored, const char *key, size_t length) const {
        return foldCase_ ? sameFolded(stored, key, length) : std::memcmp(stored, key, length) == 0;
    }
    static bool sameFolded(const char *stored, const char *key, size_t length);
    Added addFromTable(RecentKeys::Slot &cached, const char *key, size_t length, uint64_t hash, uint64_t head,
                       const KeptLine &kept);
    const char *keepLine(const KeptLine &kept, size_t keyLength);
    const char *lineApart(size_t index) const;
    bool grow();

    seeded_hash::Secret secret_;
    bool foldCase_;
    bool keepCounts_;
    Allocation allocation_;  // the hook the slots and blocks came from
    KeyArena arena_;
    uint64_t *slots_;
    uint32_t mask_;  // slot count - 1
    size_t size_ = 0;
    std::vector<Record *> blocks_;
    // The lines held where they were read whose keys were built, by index
    // in increasing order: a long line is not copied to keep its key
    // after it.  Few: each is longer than a reader's chunk.
    std::vector<std::pair<size_t, const char *>> linesApart_;
    RecentKeys cache_;
};

#endif
