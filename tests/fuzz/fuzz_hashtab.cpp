// Differential fuzz target: decodes its input into set-up, intern, search
// and release calls, with allocation failures mixed in, and checks the table
// after every call against a small reference model of its rules.
//
// Built with -fsanitize=fuzzer it is a libFuzzer target; built with
// replay_main.cpp it replays the files it is given, which is how the seed
// corpus and every crash found run as ordinary tests.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "hashtab.h"
#include "reference_hash.h"

namespace {

[[noreturn]] void fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "model mismatch: %s %s\n", what, detail.c_str());
    std::abort();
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
        while (slots[i] != nullptr && std::strcmp(slots[i], key) != 0) i = (i - 1) & mask;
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

// Every slot agrees: run after the calls that move entries or fail.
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

// Keys that stress the rules: the empty key, keys sharing a hash (with the
// same and with different first bytes), and keys sharing home slot 0.
const char *const kDictionary[] = {"",     "Aa",   "BB",   "AaAa", "AaBB", "BBAa",
                                   "BBBB", "A!",   "B\x02", "Ea",  "FB",   "\xE9\xE9"};

// Bulk keys per input at most: enough to cross five enlargements.
constexpr uint64_t kMaxBulkKeys = 6000;

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::string key() {
        const uint8_t head = byte();
        if (head < 48) return kDictionary[head % (sizeof kDictionary / sizeof *kDictionary)];
        std::string key;
        for (int n = head % 12; n > 0; --n) {
            const uint8_t b = byte();
            key += static_cast<char>(b == 0 ? 1 : b);  // any byte 1..255
        }
        return key;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    seam::reset();
    Input input(data, size);
    Model model;
    zelHashTable table;
    std::deque<std::string> keys;  // alive until the table is released
    uint64_t serial = 0;

    auto armFailure = [&](uint64_t n) {
        seam::failNth(n);
        model.failIn = n;
    };
    auto intern = [&](std::string key) {
        keys.push_back(std::move(key));
        void *value = reinterpret_cast<void *>(static_cast<uintptr_t>(keys.size()));
        const uint32_t slotCount = table.slotCount;
        const int got = zelHashIntern(&table, keys.back().c_str(), value);
        if (got != model.intern(keys.back().c_str(), value)) fail("intern status for", keys.back());
        compareCounters(table, model);
        if (got != zelStatusSuccess || table.slotCount != slotCount) {
            compare(table, model);
        } else {
            compareSlotOf(table, model, keys.back().c_str());
        }
    };

    if (zelHashTableInit(&table) != model.init()) fail("init status");
    while (!input.empty()) {
        const uint8_t op = input.byte();
        if (!model.live && op % 8 != 6) continue;  // only set-up is allowed
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
            intern(input.key());
            break;
        case 3:
        case 7: {
            const std::string key = input.key();
            compareSlotOf(table, model, key.c_str());
            break;
        }
        case 4:
            armFailure(input.byte() % 4 + 1);
            break;
        case 5:  // bounded, so that one input stays fast to run
            for (int n = input.byte(); n > 0 && serial < kMaxBulkKeys; --n)
                intern("bulk" + std::to_string(serial++));
            break;
        case 6:
            zelHashTableFree(&table);
            model.release();
            compare(table, model);
            keys.clear();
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
