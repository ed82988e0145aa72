// SPDX-License-Identifier: MIT
// Differential fuzz target: decodes its input into set-up, intern, search
// and release calls, with allocation failures mixed in, and checks the table
// against a small reference model of its rules.
//
// Keys are 0 to 300 bytes long and each lies at an offset of 0 to 63 from a
// 64-byte boundary, so every hash kernel runs its block loop from every
// start within its block; some end with their NUL as the last byte before
// an unreadable page, or start at the first byte after one, where a kernel
// that reads a block too many faults.  The module hashes each key with the
// kernel it picked for this processor; every other kernel this processor
// runs hashes it too, against the reference.
//
// Each call is checked where it can change the table: the counters, and the
// slot of the key it names.  Every slot is compared after an enlargement
// (which moves every entry), before each release and at the end, so a call
// that changed some other slot is caught there.
//
// Every search is made again in a batch (hashtab.hpp's findSlots, loads
// staged) with the keys stored before it, up to 96 of them, absent and
// present and repeated, a batch of a different size each time; each slot
// must be zelHashSlot's.
//
// Built with -fsanitize=fuzzer it is a libFuzzer target; built with
// replay_main.cpp it replays the files it is given, which is how the seed
// corpus and every crash found run as ordinary tests.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "page_memory.h"

#include "alloc_seam.h"
#include "hash_kernel_list.h"
#include "hashtab.h"
#include "hashtab.hpp"
#include "reference_hash.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "model mismatch: %s %s\n", what, detail.c_str());
    std::abort();
}

// Byte equality of two keys, without strcmp: under libFuzzer every strcmp
// call is also recorded for guidance, which here would only cost time.
bool sameKey(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

// The rules, written plainly: hash, downward probe, growth at one third,
// the upward enlargement walk, and the last-empty-slot guard.  Its
// allocations fail exactly when the module's do, because both count them
// the same way: one per set-up, per new entry and per enlargement.
class Model {
public:
    bool live = false;
    uint32_t slotCount = 0, growLimit = 0, entryCount = 0;
    std::vector<const char *> slots;  // key references; null is empty
    std::vector<void *> values;
    uint64_t failIn = 0;              // 0: no failure armed
    uint32_t occupied = 0;            // entries held, counted or not

    int init() {
        slotCount = 256;
        growLimit = 85;
        entryCount = 0;
        occupied = 0;
        live = false;
        if (allocationFails()) return zelStatusOutOfMemory;
        slots.assign(256, nullptr);
        values.assign(256, nullptr);
        live = true;
        return zelStatusSuccess;
    }
    void release() { live = false; }

    uint32_t find(const char *key) const {
        const uint32_t mask = slotCount - 1;
        uint32_t i = referenceHash(key) & mask;
        while (slots[i] != nullptr && !sameKey(slots[i], key)) i = (i - 1) & mask;
        return i;
    }

    int intern(const char *key, void *value) {
        const uint32_t i = find(key);
        if (slots[i] != nullptr) return zelStatusSuccess;
        if (allocationFails()) return zelStatusOutOfMemory;
        slots[i] = key;
        values[i] = value;
        ++occupied;
        if (entryCount < growLimit) {
            ++entryCount;
            return zelStatusSuccess;
        }
        if (2 * slotCount > 0x3FFFFFFE || allocationFails()) {
            if (occupied == slotCount) {  // it took the last empty slot
                slots[i] = nullptr;
                --occupied;
            }
            return zelStatusOutOfMemory;
        }
        std::vector<const char *> oldSlots = slots;
        std::vector<void *> oldValues = values;
        slotCount *= 2;
        growLimit = slotCount / 3;
        slots.assign(slotCount, nullptr);
        values.assign(slotCount, nullptr);
        for (size_t j = 0; j < oldSlots.size(); ++j) {
            if (oldSlots[j] == nullptr) continue;
            const uint32_t to = find(oldSlots[j]);
            slots[to] = oldSlots[j];
            values[to] = oldValues[j];
        }
        ++entryCount;
        return zelStatusSuccess;
    }

private:
    bool allocationFails() { return failIn != 0 && --failIn == 0; }
};

// The counters, and whether the table holds an array, agree.
void compareCounters(const zelHashTable &table, const Model &model) {
    if (table.slotCount != model.slotCount) fail("slotCount");
    if (table.growLimit != model.growLimit) fail("growLimit");
    if (table.entryCount != model.entryCount) fail("entryCount");
    if ((table.slots != nullptr) != model.live) fail("slots liveness");
}

// The slot where `key` is, or would go, holds the same in both.
void compareSlotOf(const zelHashTable &table, const Model &model, const char *key) {
    const uint32_t index = model.find(key);
    if (zelHashSlot(&table, key) != &table.slots[index]) fail("slot of", key);
    const zelHashEntry *entry = table.slots[index];
    if ((entry == nullptr ? nullptr : entry->key) != model.slots[index]) fail("entry of", key);
    if (entry != nullptr && entry->value != model.values[index]) fail("value of", key);
}

// The batch of the last `count` keys of `recent` gives zelHashSlot's slots.
void compareBatch(const zelHashTable &table, const std::vector<const char *> &recent, size_t count) {
    const char *const *keys = recent.data() + recent.size() - count;
    std::vector<zelHashEntry **> slots(count);
    zel::findSlots(table, keys, count, slots.data(), zel::BatchLoads::Staged);
    for (size_t i = 0; i < count; ++i)
        if (slots[i] != zelHashSlot(&table, keys[i])) fail("batch slot of", keys[i]);
}

// Every slot agrees.
void compare(const zelHashTable &table, const Model &model) {
    compareCounters(table, model);
    if (!model.live) return;
    for (uint32_t i = 0; i < table.slotCount; ++i) {
        const zelHashEntry *entry = table.slots[i];
        if ((entry == nullptr ? nullptr : entry->key) != model.slots[i])
            fail("slot contents at", std::to_string(i));
        if (entry != nullptr && entry->value != model.values[i]) fail("value at", std::to_string(i));
    }
}

// Where a key is stored.
enum class Place { Anywhere, EndsAtGuard, StartsAtGuard };

// Memory for keys, kept from one input to the next.  Keys stay put until
// clear(), which the target calls once the table holding them is released.
// The bytes around a key are whatever earlier keys left there, zeros among
// them, which a kernel must neither add to the hash nor take for the NUL.
class KeyStore {
public:
    KeyStore() {
        page_ = page_memory::pageSize();
        // Unreadable and readable pages alternate, unreadable at both ends.
        void *mapped = page_memory::inaccessible((2 * kGuardedPages + 1) * page_);
        if (mapped == nullptr) fail("mapping the guarded pages");
        guarded_ = static_cast<char *>(mapped);
        for (size_t i = 0; i < kGuardedPages; ++i) {
            if (!page_memory::allowReadWrite(readablePage(i), page_)) fail("opening a guarded page");
        }
    }
    ~KeyStore() {
        for (char *chunk : chunks_) ::operator delete(chunk, std::align_val_t{kLine});
        page_memory::release(guarded_, (2 * kGuardedPages + 1) * page_);
    }
    KeyStore(const KeyStore &) = delete;
    KeyStore &operator=(const KeyStore &) = delete;

    // Stores the key and its NUL at `offset` (0..63) from a 64-byte boundary,
    // or against an unreadable page while such places are left.
    const char *store(const std::string &key, unsigned offset, Place place) {
        char *at;
        if (place == Place::EndsAtGuard && endsUsed_ < kGuardedPages) {
            at = readablePage(endsUsed_++) + page_ - key.size() - 1;
        } else if (place == Place::StartsAtGuard && startsUsed_ < kGuardedPages) {
            at = readablePage(startsUsed_++);
        } else {
            at = ordinary(key.size() + 1, offset);
        }
        std::memcpy(at, key.c_str(), key.size() + 1);
        const uint32_t expected = referenceHash(at);
        for (const HashKernel &kernel : kernels_)
            if (kernel.hash(at) != expected) fail(kernel.name, "kernel's hash of " + key);
        return at;
    }

    void clear() {
        chunk_ = 0;
        used_ = 0;
        endsUsed_ = startsUsed_ = 0;
    }

private:
    static constexpr size_t kGuardedPages = 32;  // each holds a key at each end
    static constexpr size_t kChunkSize = size_t{1} << 16;
    static constexpr size_t kLine = 64;

    char *readablePage(size_t i) const { return guarded_ + (2 * i + 1) * page_; }

    char *ordinary(size_t size, unsigned offset) {
        size_t start = (used_ + kLine - 1) / kLine * kLine + offset;
        if (chunk_ == chunks_.size() || start + size > kChunkSize) {
            if (chunk_ < chunks_.size()) ++chunk_;
            if (chunk_ == chunks_.size()) {
                // Aligned operator new: Windows has no aligned_alloc.
                void *chunk = ::operator new(kChunkSize, std::align_val_t{kLine}, std::nothrow);
                if (chunk == nullptr) fail("allocating key memory");
                std::memset(chunk, 0, kChunkSize);
                chunks_.push_back(static_cast<char *>(chunk));
            }
            start = offset;
        }
        used_ = start + size;
        return chunks_[chunk_] + start;
    }

    const std::vector<HashKernel> kernels_ = hashKernels();
    size_t page_;
    char *guarded_;
    size_t endsUsed_ = 0, startsUsed_ = 0;
    std::vector<char *> chunks_;  // never freed: reused by every input
    size_t chunk_ = 0, used_ = 0;
};

// Short keys that stress the rules: the empty key, keys sharing a hash
// (with the same and with different first bytes), and keys sharing home
// slot 0.
const char *const kDictionary[] = {"",     "Aa",   "BB",   "AaAa", "AaBB", "BBAa",
                                   "BBBB", "A!",   "B\x02", "Ea",  "FB",   "\xE9\xE9"};
constexpr size_t kDictionarySize = sizeof kDictionary / sizeof *kDictionary;

// Endings of long keys: "Aa" and "BB" share a hash, as do "Ea" and "FB", so
// long keys of one family that differ only there collide.
const char *const kEndings[] = {"", "Aa", "BB", "Ea", "FB"};

constexpr size_t kLongestKey = 300;

// Bulk keys per input at most: enough to cross five enlargements (to 8192
// slots).  More would make the slowest inputs slower still and reach only
// the enlargement's staged walk (from 8192 old slots), whose placement the
// unit test Grow.WalkOrderDecidesPlacementInLargeTables checks slot by slot.
constexpr uint64_t kMaxBulkKeys = 1400;

struct Key {
    std::string bytes;
    unsigned offset;  // from a 64-byte boundary
    Place place;
};

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    // A short key: from the dictionary or up to 11 bytes of the input, at
    // an offset that changes from key to key.
    Key shortKey() {
        const unsigned offset = static_cast<unsigned>(pos_ * 29 % 64);
        const uint8_t head = byte();
        if (head < 48) return {kDictionary[head % kDictionarySize], offset, Place::Anywhere};
        std::string key;
        for (int n = head % 12; n > 0; --n) key += anyByte(byte());
        return {key, offset, Place::Anywhere};
    }

    // A key of 0 to 300 bytes, lengths equally likely, so most are long: a
    // family of bytes drawn from a seed, with one of kEndings, stored at a
    // chosen offset or against an unreadable page.
    Key longKey() {
        const uint8_t where = byte();
        const uint8_t lengthLow = byte();
        const auto length = static_cast<size_t>((lengthLow | byte() << 8) % (kLongestKey + 1));
        uint32_t state = byte() * 2654435761u + 1;
        const char *ending = kEndings[byte() % (sizeof kEndings / sizeof *kEndings)];
        std::string key;
        while (key.size() < length) {
            state = state * 1103515245u + 12345u;
            key += anyByte(static_cast<uint8_t>(state >> 16));
        }
        const size_t endingLength = std::strlen(ending);
        if (length >= endingLength) key.replace(length - endingLength, endingLength, ending);
        const Place place = (where & 3) == 2 ? Place::EndsAtGuard
                            : (where & 3) == 3 ? Place::StartsAtGuard
                                               : Place::Anywhere;
        return {key, static_cast<unsigned>(where >> 2), place};
    }

private:
    static char anyByte(uint8_t b) { return static_cast<char>(b == 0 ? 1 : b); }  // 1..255

    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

KeyStore &keyStore() {
    static KeyStore store;
    return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    seam::reset();
    Input input(data, size);
    Model model;
    zelHashTable table;
    KeyStore &store = keyStore();
    store.clear();
    uint64_t serial = 0;
    uintptr_t nextValue = 1;

    std::vector<const char *> recent;  // keys stored since the last set-up, for the batches
    constexpr size_t kMostBatched = 96;
    auto armFailure = [&](uint64_t n) {
        seam::failNth(n);
        model.failIn = n;
    };
    auto intern = [&](const Key &drawn) {
        const char *key = store.store(drawn.bytes, drawn.offset, drawn.place);
        recent.push_back(key);
        void *value = reinterpret_cast<void *>(nextValue++);
        const uint32_t slotCount = table.slotCount;
        zelHashEntry **const slots = table.slots;
        const int got = zelHashIntern(&table, key, value);
        if (got != model.intern(key, value)) fail("intern status for", key);
        compareCounters(table, model);
        if (table.slotCount != slotCount) {
            compare(table, model);
        } else {
            if (table.slots != slots) fail("slot array replaced without growth for", key);
            compareSlotOf(table, model, key);
        }
    };
    auto search = [&](const Key &drawn) {
        const char *key = store.store(drawn.bytes, drawn.offset, drawn.place);
        compareSlotOf(table, model, key);
        recent.push_back(key);
        compareBatch(table, recent, std::min(recent.size(), 1 + recent.size() * 37 % kMostBatched));
    };

    if (zelHashTableInit(&table) != model.init()) fail("init status");
    while (!input.empty()) {
        const uint8_t op = input.byte();
        if (!model.live && op % 8 != 6) continue;  // only set-up is allowed
        switch (op % 8) {
        case 0:
        case 1:
            intern(input.shortKey());
            break;
        case 2:
            intern(input.longKey());
            break;
        case 3:
            search(input.shortKey());
            break;
        case 7:
            search(input.longKey());
            break;
        case 4:
            armFailure(input.byte() % 4 + 1);
            break;
        case 5:  // bounded, so that one input stays fast to run
            for (int n = input.byte(); n > 0 && serial < kMaxBulkKeys; --n, ++serial) {
                // The first byte varies, so most probes pass on it alone.
                const std::string key = static_cast<char>('A' + serial % 26) + std::to_string(serial);
                intern({key, static_cast<unsigned>(serial % 64), Place::Anywhere});
            }
            break;
        case 6:
            compare(table, model);
            zelHashTableFree(&table);
            model.release();
            compare(table, model);
            store.clear();
            recent.clear();
            if (zelHashTableInit(&table) != model.init()) fail("init status");
            compare(table, model);
            break;
        }
    }
    compare(table, model);
    zelHashTableFree(&table);
    if (seam::liveBlocks() != 0) fail("leaked blocks");
    seam::reset();
    return 0;
}
