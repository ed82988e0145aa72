// SPDX-License-Identifier: MIT
// table_checks.h - shared fixture and structural checks for the table tests.
#ifndef ZEL_TESTS_TABLE_CHECKS_H
#define ZEL_TESTS_TABLE_CHECKS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "hashtab.h"
#include "page_memory.h"
#include "reference_hash.h"

// Index of the slot zelHashSlot returns for `key`.
inline uint32_t slotIndex(const zelHashTable &table, const char *key) {
    return static_cast<uint32_t>(zelHashSlot(&table, key) - table.slots);
}

// The slot a search for `key` must return, found by the rules themselves:
// from the reference hash's home slot down to the slot holding equal bytes
// or the first empty one.
inline uint32_t expectedSlot(const zelHashTable &table, const char *key) {
    const uint32_t mask = table.slotCount - 1;
    uint32_t i = referenceHash(key) & mask;
    while (table.slots[i] != nullptr && std::strcmp(table.slots[i]->key, key) != 0)
        i = (i - 1) & mask;
    return i;
}

// Key held in slot `index`, or "<empty>".
inline std::string keyAt(const zelHashTable &table, uint32_t index) {
    const zelHashEntry *entry = table.slots[index];
    return entry == nullptr ? "<empty>" : entry->key;
}

inline uint32_t occupiedSlots(const zelHashTable &table) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < table.slotCount; ++i) count += table.slots[i] != nullptr;
    return count;
}

// Checks every structural rule of a live table: the counters' shape, no
// duplicate keys, each entry on its key's downward probe path with no empty
// slot between its home slot and itself, and at least one empty slot.
inline void expectWellFormed(const zelHashTable &table) {
    ASSERT_NE(table.slots, nullptr);
    const uint32_t n = table.slotCount;
    ASSERT_GE(n, 256u);
    ASSERT_EQ(n & (n - 1), 0u) << "slotCount " << n << " is not a power of two";
    EXPECT_EQ(table.growLimit, n / 3);
    const uint32_t occupied = occupiedSlots(table);
    EXPECT_LT(occupied, n) << "no empty slot left";
    EXPECT_LE(table.entryCount, occupied);
    for (uint32_t i = 0; i < n; ++i) {
        const zelHashEntry *entry = table.slots[i];
        if (entry == nullptr) continue;
        // The search from the home slot must reach this entry, and only it.
        for (uint32_t j = referenceHash(entry->key) & (n - 1); j != i; j = (j - 1) & (n - 1)) {
            ASSERT_NE(table.slots[j], nullptr)
                << "empty slot " << j << " before \"" << entry->key << "\" at " << i;
            ASSERT_STRNE(table.slots[j]->key, entry->key) << "duplicate key at " << j << " and " << i;
        }
        EXPECT_EQ(zelHashSlot(&table, entry->key), &table.slots[i]);
    }
}

// A table record whose slot array is memory that the system zeroes page by
// page on first touch, so a record with millions of slots costs only
// the pages a test reaches.  `ok()` is false where the address space is too
// small for it; such tests skip.
class LazyTable {
public:
    explicit LazyTable(uint32_t slotCount) : bytes_(size_t{slotCount} * sizeof(zelHashEntry *)) {
        void *memory = page_memory::zeroed(bytes_);
        if (memory == nullptr) return;
        table.slotCount = slotCount;
        table.growLimit = slotCount / 3;
        table.entryCount = 0;
        table.slots = static_cast<zelHashEntry **>(memory);
    }
    ~LazyTable() {
        if (table.slots != nullptr) page_memory::release(table.slots, bytes_);
    }
    LazyTable(const LazyTable &) = delete;
    LazyTable &operator=(const LazyTable &) = delete;
    bool ok() const { return table.slots != nullptr; }

    zelHashTable table{};

private:
    size_t bytes_;
};

// The slot array's contents, for checking that a call changed nothing.
inline std::vector<zelHashEntry *> snapshot(const zelHashTable &table) {
    return {table.slots, table.slots + table.slotCount};
}

// A table set up and released around each test, on a freshly reset seam;
// the test fails if the table's life leaks any block.
class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        seam::reset();
        ASSERT_EQ(zelHashTableInit(&table), zelStatusSuccess);
    }
    void TearDown() override {
        zelHashTableFree(&table);
        EXPECT_EQ(seam::liveBlocks(), 0u) << "blocks leaked by the table";
        EXPECT_EQ(seam::counters().callocCalls, 0u) << "the module must allocate with malloc";
        seam::reset();
    }

    // Interns `key` with a value naming its position, keeping the key alive.
    int intern(const std::string &key) {
        keys.push_back(std::make_unique<std::string>(key));
        return zelHashIntern(&table, keys.back()->c_str(), keys.back().get());
    }
    // Interns `count` distinct keys "key0", "key1", ... after the given ones.
    void internMany(uint32_t count, const std::string &prefix = "key") {
        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(intern(prefix + std::to_string(i)), 0);
    }
    // Every key interned so far is present, searched from another buffer.
    void expectAllFound() {
        for (const auto &key : keys) {
            const std::string copy = *key;
            zelHashEntry *entry = *zelHashSlot(&table, copy.c_str());
            ASSERT_NE(entry, nullptr) << "lost key \"" << copy << "\"";
            EXPECT_STREQ(entry->key, copy.c_str());
        }
    }

    zelHashTable table{};
    std::vector<std::unique_ptr<std::string>> keys;
};

#endif
