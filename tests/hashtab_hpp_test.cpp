// SPDX-License-Identifier: MIT
// Behaviour of the C++ owner in hashtab.hpp: set-up and its failure,
// interning and search, find-or-insert in one call, iteration, size and capacity, moves and release.
#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "alloc_seam.h"
#include "hashtab.hpp"

namespace {

static_assert(!std::is_copy_constructible_v<zel::HashTable>);
static_assert(!std::is_copy_assignable_v<zel::HashTable>);
static_assert(std::is_nothrow_move_constructible_v<zel::HashTable>);
static_assert(std::is_nothrow_move_assignable_v<zel::HashTable>);

// Keys that outlive every table of a test, on a freshly reset seam; the
// test fails if any block the module allocated is still held at the end.
class HashTableHpp : public ::testing::Test {
protected:
    void SetUp() override { seam::reset(); }
    void TearDown() override {
        EXPECT_EQ(seam::liveBlocks(), 0u) << "blocks leaked by a table";
        seam::reset();
    }

    // Interns "key0" ... "key<count-1>" with null values.
    void internMany(zel::HashTable &table, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            keys.push_back(std::to_string(i).insert(0, "key"));
            ASSERT_EQ(table.intern(keys.back().c_str()), zelStatusSuccess);
        }
    }

    // A table without an array: empty, and every call on it safe.
    static void expectInert(zel::HashTable &table, int status) {
        EXPECT_FALSE(table.ok());
        EXPECT_EQ(table.status(), status);
        EXPECT_EQ(table.size(), 0u);
        EXPECT_EQ(table.capacity(), 0u);
        EXPECT_EQ(table.find("key42"), nullptr);
        EXPECT_EQ(table.begin(), table.end());
        EXPECT_EQ(table.intern("refused"), zelStatusOutOfMemory);
        EXPECT_FALSE(table.contains("refused"));
        expectResult(table.insert("refused"), nullptr, false, zelStatusOutOfMemory);
    }
    static void expectResult(const zel::InternResult &result, const zelHashEntry *entry,
                             bool inserted, int status) {
        EXPECT_EQ(result.entry, entry);
        EXPECT_EQ(result.inserted, inserted);
        EXPECT_EQ(result.status, status);
    }
    // Keys held in the order iteration yields them.
    static std::vector<std::string> iterated(const zel::HashTable &table) {
        std::vector<std::string> out;
        for (const zelHashEntry &entry : table) out.emplace_back(entry.key);
        return out;
    }

    // A deque never moves its strings, so the keys' bytes stay in place.
    std::deque<std::string> keys;
};

TEST_F(HashTableHpp, NewTableIsEmptyWith256Slots) {
    zel::HashTable table;
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table.status(), zelStatusSuccess);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.capacity(), 256u);
    EXPECT_EQ(table.begin(), table.end());
}

TEST_F(HashTableHpp, InternKeepsFirstValueAndFindsByBytes) {
    int first = 1, second = 2;
    zel::HashTable table;
    ASSERT_EQ(table.intern("width", &first), zelStatusSuccess);
    ASSERT_EQ(table.intern("width", &second), zelStatusSuccess);
    const std::string copy = "width";
    const zelHashEntry *entry = table.find(copy.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value, &first);
    EXPECT_STREQ(entry->key, "width");
    EXPECT_EQ(table.find("height"), nullptr);
    EXPECT_EQ(table.size(), 1u);
}

TEST_F(HashTableHpp, InsertSaysWhetherTheKeyWasNewAndGivesItsEntry) {
    int first = 1, second = 2;
    zel::HashTable table;
    const auto [entry, inserted, status] = table.insert("width", &first);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(status, zelStatusSuccess);
    EXPECT_STREQ(entry->key, "width");
    EXPECT_EQ(entry->value, &first);
    EXPECT_EQ(entry, table.find("width"));

    const std::string copy = "width";
    expectResult(table.insert(copy.c_str(), &second), entry, false, zelStatusSuccess);
    EXPECT_EQ(entry->value, &first) << "the first value stays";
    EXPECT_TRUE(table.contains(copy.c_str()));
    EXPECT_FALSE(table.contains("height"));
    EXPECT_EQ(table.size(), 1u);
}

TEST_F(HashTableHpp, InsertGivesTheNewEntryAcrossAnEnlargement) {
    zel::HashTable table;
    internMany(table, 85);  // the next new key doubles the array
    const zel::InternResult result = table.insert("moved in");
    ASSERT_EQ(table.capacity(), 512u);
    expectResult(result, table.find("moved in"), true, zelStatusSuccess);
    ASSERT_NE(result.entry, nullptr);
    EXPECT_STREQ(result.entry->key, "moved in");
}

TEST_F(HashTableHpp, InsertSaysWhatAFailureKept) {
    zel::HashTable table;
    internMany(table, 85);
    seam::failNth(1);  // the entry: nothing is kept
    expectResult(table.insert("refused"), nullptr, false, zelStatusOutOfMemory);
    EXPECT_EQ(table.size(), 85u);

    seam::failArrays(true);  // the enlargement: the key is kept, uncounted
    const zel::InternResult kept = table.insert("kept");
    seam::failArrays(false);
    expectResult(kept, table.find("kept"), true, zelStatusOutOfMemory);
    EXPECT_NE(kept.entry, nullptr);
    EXPECT_EQ(table.size(), 86u);
    expectResult(table.insert("kept"), kept.entry, false, zelStatusSuccess);
    EXPECT_EQ(table.size(), 86u);
}

TEST_F(HashTableHpp, IterationVisitsOccupiedSlotsInSlotOrder) {
    zel::HashTable table;
    internMany(table, 200);  // crosses one enlargement
    std::vector<std::string> bySlot;
    const zelHashTable &record = table.record();
    for (uint32_t i = 0; i < record.slotCount; ++i)
        if (record.slots[i] != nullptr) bySlot.emplace_back(record.slots[i]->key);
    EXPECT_EQ(iterated(table), bySlot);
    EXPECT_EQ(std::distance(table.begin(), table.end()), 200);
    EXPECT_EQ(table.capacity(), 1024u);
}

TEST_F(HashTableHpp, MoveConstructionHandsOverALiveTable) {
    zel::HashTable source;
    internMany(source, 100);
    const std::vector<std::string> before = iterated(source);
    const uint64_t blocks = seam::liveBlocks();

    zel::HashTable moved(std::move(source));
    EXPECT_EQ(seam::liveBlocks(), blocks) << "a move allocates or frees nothing";
    EXPECT_EQ(iterated(moved), before);
    EXPECT_EQ(moved.size(), 100u);
    EXPECT_NE(moved.find("key42"), nullptr);
    ASSERT_EQ(moved.intern("after the move"), zelStatusSuccess);

    // The moved-from state is defined: no array, and every call safe.
    expectInert(source, zelStatusSuccess);
}

TEST_F(HashTableHpp, MoveAssignmentReleasesTheTargetsOwnTable) {
    zel::HashTable source;
    internMany(source, 10);
    zel::HashTable target;
    ASSERT_EQ(target.intern("only in the target"), zelStatusSuccess);
    const uint64_t targetBlocks = 2;  // its slot array and its one entry
    const uint64_t freesBefore = seam::counters().frees;

    target = std::move(source);
    EXPECT_EQ(seam::counters().frees - freesBefore, targetBlocks);
    EXPECT_EQ(target.size(), 10u);
    EXPECT_EQ(target.find("only in the target"), nullptr);
    EXPECT_NE(target.find("key3"), nullptr);

    zel::HashTable &self = target;
    target = std::move(self);
    EXPECT_EQ(target.size(), 10u) << "self-move keeps the table";
}

TEST_F(HashTableHpp, FailedSetUpIsReportedAndLeavesAnInertTable) {
    seam::failAll(true);
    zel::HashTable table;
    seam::failAll(false);
    expectInert(table, zelStatusOutOfMemory);
    EXPECT_EQ(seam::counters().allocations, 0u) << "an inert table never allocates";

    zel::HashTable moved(std::move(table));
    EXPECT_EQ(moved.status(), zelStatusOutOfMemory);
}

TEST_F(HashTableHpp, SizeCountsTheKeyKeptByAFailedEnlargement) {
    zel::HashTable table;
    internMany(table, 85);  // growLimit of 256 slots: the next new key grows
    seam::failArrays(true);
    ASSERT_EQ(table.intern("kept"), zelStatusOutOfMemory);
    ASSERT_EQ(table.intern("kept"), zelStatusSuccess) << "present now, so nothing to do";
    seam::failArrays(false);

    EXPECT_NE(table.find("kept"), nullptr);
    EXPECT_EQ(table.record().entryCount, 85u);
    EXPECT_EQ(table.size(), 86u);
    EXPECT_EQ(std::distance(table.begin(), table.end()), 86);
    EXPECT_EQ(table.capacity(), 256u);
}

TEST_F(HashTableHpp, SizeUnchangedWhenTheEntryCannotBeAllocated) {
    zel::HashTable table;
    internMany(table, 3);
    seam::failNth(1);
    EXPECT_EQ(table.intern("refused"), zelStatusOutOfMemory);
    EXPECT_EQ(table.find("refused"), nullptr);
    EXPECT_EQ(table.size(), 3u);
}

TEST_F(HashTableHpp, DestructionReleasesEveryBlock) {
    {
        zel::HashTable table;
        internMany(table, 300);
        EXPECT_GT(seam::liveBlocks(), 300u);
    }
    EXPECT_EQ(seam::liveBlocks(), 0u);
}

}  // namespace
