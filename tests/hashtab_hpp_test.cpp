// SPDX-License-Identifier: MIT
// Behaviour of the C++ owner in hashtab.hpp: set-up and its failure,
// interning and search, find-or-insert in one call, iteration, size and capacity, moves and release;
// and the searches in batches: the header's hash, the probe, the staged driver, and batches of
// every size against zelHashSlot key by key.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "alloc_seam.h"
#include "hashtab.hpp"
#include "page_memory.h"
#include "reference_hash.h"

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

// ---------------------------------------------------------------------------
// Searches in batches.

// Bytes after the NUL are random, zeros among them, so a hash that read
// past the NUL would differ.
TEST(KeyHash, EveryLengthAtEveryOffsetMatchesTheReference) {
    alignas(64) static char buffer[16 + 300 + 1 + 16];
    std::mt19937 rng(20261225);
    for (size_t length = 0; length <= 300; ++length) {
        for (size_t offset = 0; offset < 16; ++offset) {
            for (char &byte : buffer) byte = static_cast<char>(rng() % 4 == 0 ? 0 : rng());
            char *key = buffer + offset;
            for (size_t i = 0; i < length; ++i) key[i] = static_cast<char>(1 + rng() % 255);
            key[length] = '\0';
            ASSERT_EQ(zel::keyHash(key), referenceHash(key)) << "length " << length << ", offset " << offset;
        }
    }
}

// The page after the key's NUL may not be read: a hash that reads a byte
// past the NUL faults.
TEST(KeyHash, ReadsNoBytePastTheNul) {
    const size_t page = page_memory::pageSize();
    auto *base = static_cast<char *>(page_memory::inaccessible(2 * page));
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(page_memory::allowReadWrite(base, page));
    for (size_t length = 0; length <= 40; ++length) {
        char *key = base + page - length - 1;
        for (size_t i = 0; i < length; ++i) key[i] = static_cast<char>(0xE9 - i);
        key[length] = '\0';
        EXPECT_EQ(zel::keyHash(key), referenceHash(key)) << "length " << length;
    }
    page_memory::release(base, 2 * page);
}

// A table of keys that make searches take every path: the empty key, keys
// sharing a hash ("Aa", "BB") or a home slot ("A!" and ""), keys sharing a
// first byte, bytes above 0x7F, long keys; then the probes: copies of
// present keys at odd addresses, absent keys of the same kinds, and repeats.
class BatchSearch : public ::testing::Test {
protected:
    void SetUp() override {
        seam::reset();
        ASSERT_TRUE(table.ok());
    }
    void TearDown() override { seam::reset(); }

    void fill(size_t count) {
        for (const char *special : {"", "Aa", "BB", "A!", "AaAa", "BBBB", "\xE9\xE9", "\x80"})
            stored.emplace_back(special);
        for (size_t i = 0; stored.size() < count; ++i)
            stored.push_back(std::string(i % 7 == 0 ? 70 : 1 + i % 12, static_cast<char>('a' + i % 3)) +
                             std::to_string(i));
        for (const std::string &key : stored) ASSERT_EQ(table.intern(key.c_str()), zelStatusSuccess);
        // Probes: present, absent ("#" prefix, or a present key's prefix), and
        // repeated, each at an address one to seven bytes past an 8-byte
        // boundary.
        std::vector<std::string> wanted;
        for (size_t i = 0; i < stored.size(); ++i) {
            wanted.push_back(stored[i]);
            if (i % 3 == 0) wanted.push_back("#" + stored[i]);
            if (i % 5 == 0) wanted.push_back(stored[i].substr(0, stored[i].size() / 2) + "~");
            if (i % 4 == 0) wanted.push_back(stored[i / 2]);
        }
        for (const std::string &key : wanted) {
            const size_t at = (probeBytes.size() + 8) / 8 * 8 + 1 + probeBytes.size() % 7;
            probeBytes.resize(at);
            probeBytes.insert(probeBytes.end(), key.begin(), key.end());
            probeBytes.push_back('\0');
            offsets.push_back(at);
        }
        for (size_t at : offsets) probes.push_back(probeBytes.data() + at);
    }

    // slots[i] is zelHashSlot's slot for probes[first + i], i < count.
    void expectSlots(size_t first, size_t count, zelHashEntry **const *slots, const char *how) {
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(slots[i], zelHashSlot(&table.record(), probes[first + i]))
                << how << ": batch of " << count << " from probe " << first << ", key " << i << " \""
                << probes[first + i] << "\"";
    }

    zel::HashTable table;
    std::deque<std::string> stored;  // never moves its strings
    std::vector<char> probeBytes;
    std::vector<size_t> offsets;
    std::vector<const char *> probes;
};

TEST_F(BatchSearch, FindSlotWithTheHeadersHashIsZelHashSlot) {
    fill(300);
    for (const char *key : probes)
        ASSERT_EQ(zel::findSlot(table.record(), key, zel::keyHash(key)), zelHashSlot(&table.record(), key))
            << "key \"" << key << "\"";
}

// Sizes below, at and beyond the pipeline's depth (kSearchLead[0] keys), and
// odd ones, from every start in the first 40 probes; every way of loading.
TEST_F(BatchSearch, EveryBatchSizeGivesZelHashSlotsSlotsKeyByKey) {
    fill(400);  // enlarged three times, to 2048 slots
    ASSERT_EQ(table.capacity(), 2048u);
    const size_t depth = zel::kSearchLead[0];
    for (zel::BatchLoads loads : {zel::BatchLoads::Staged, zel::BatchLoads::KeyByKey, zel::BatchLoads::Auto}) {
        const char *how = loads == zel::BatchLoads::Staged ? "staged" : loads == zel::BatchLoads::KeyByKey ? "key by key" : "auto";
        for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, depth - 1, depth, depth + 1,
                             2 * depth + 3, size_t{200}}) {
            for (size_t first = 0; first < 40; first += 13) {
                std::vector<zelHashEntry **> slots(count + 1, nullptr);
                zel::findSlots(table.record(), probes.data() + first, count, slots.data(), loads);
                expectSlots(first, count, slots.data(), how);
                ASSERT_EQ(slots[count], nullptr) << how << ": wrote past the batch of " << count;
                std::vector<zelHashEntry **> visited;
                zel::findEachSlot(
                    table.record(), probes.data() + first, count,
                    [&visited](size_t i, zelHashEntry **slot) {
                        ASSERT_EQ(i, visited.size()) << "keys visited in order, each once";
                        visited.push_back(slot);
                    },
                    loads);
                ASSERT_EQ(visited.size(), count) << how;
                expectSlots(first, count, visited.data(), how);
            }
        }
        std::vector<zelHashEntry **> all(probes.size());
        zel::findSlots(table.record(), probes.data(), probes.size(), all.data(), loads);
        expectSlots(0, probes.size(), all.data(), how);
    }
}

TEST_F(BatchSearch, BatchFindGivesEachKeysEntryOrNull) {
    fill(120);
    std::vector<const zelHashEntry *> found(probes.size(), &zel::detail::kNoEntry);
    table.find(probes.data(), probes.size(), found.data(), zel::BatchLoads::Staged);
    size_t present = 0;
    for (size_t i = 0; i < probes.size(); ++i) {
        ASSERT_EQ(found[i], table.find(probes[i])) << "key \"" << probes[i] << "\"";
        present += found[i] != nullptr;
    }
    EXPECT_GT(present, 0u);
    EXPECT_LT(present, probes.size());

    zel::HashTable moved(std::move(table));
    table.find(probes.data(), probes.size(), found.data());
    for (const zelHashEntry *entry : found) ASSERT_EQ(entry, nullptr) << "a table without an array holds nothing";
}

// The driver the batch and internstat share: every key visited once, in
// order, and each of its stages started once, in SearchStage's order,
// exactly kSearchLead[stage] visits before its own.
TEST(SearchInStages, EachKeyTakesEveryStageInOrderAheadOfItsVisit) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{100}}) {
        std::vector<size_t> visited;
        std::vector<std::vector<int>> stages(count);
        std::vector<std::vector<size_t>> visitsBefore(count);
        zel::searchInStages(
            count,
            [&](size_t j, zel::SearchStage stage) {
                ASSERT_LT(j, count);
                stages[j].push_back(static_cast<int>(stage));
                visitsBefore[j].push_back(visited.size());
            },
            [&](size_t i) { visited.push_back(i); });
        ASSERT_EQ(visited.size(), count);
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(visited[i], i) << "visits in order";
            ASSERT_EQ(stages[i], (std::vector<int>{0, 1, 2, 3})) << "key " << i << " of " << count;
            for (int stage = 0; stage < 4; ++stage) {
                const size_t lead = zel::kSearchLead[stage];
                EXPECT_EQ(visitsBefore[i][stage], i > lead ? i - lead : 0)
                    << "key " << i << " of " << count << ", stage " << stage;
            }
        }
    }
}

}  // namespace
