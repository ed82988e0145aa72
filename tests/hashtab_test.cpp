// SPDX-License-Identifier: MIT
// Behaviour of the interning table: hashing and placement, search,
// interning, growth, release, and every out-of-memory path.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "hash_kernel_list.h"
#include "hashtab.h"
#include "table_checks.h"

namespace {

// ---------------------------------------------------------------------------
// Hash and home slot: h = h * 31 + unsigned byte, home = h mod slotCount.

struct HashCase {
    const char *name;
    const char *key;
    uint32_t hash;
};
void PrintTo(const HashCase &c, std::ostream *out) { *out << c.name; }

class Hash : public ::testing::TestWithParam<HashCase> {};

TEST_P(Hash, HomeSlotIsPolynomialHashModSlotCount) {
    const HashCase &c = GetParam();
    ASSERT_EQ(referenceHash(c.key), c.hash) << "the test's own reference is off";

    // All 32 bits, from every kernel this target has.
    for (const HashKernel &kernel : hashKernels()) EXPECT_EQ(kernel.hash(c.key), c.hash) << kernel.name;

    seam::reset();
    zelHashTable small{};
    ASSERT_EQ(zelHashTableInit(&small), 0);
    EXPECT_EQ(slotIndex(small, c.key), c.hash % 256u);
    zelHashTableFree(&small);

    // The largest table shows the module's hash to its low 29 bits.
    LazyTable big(1u << 29);
    if (!big.ok()) GTEST_SKIP() << "no room for a 2^29-slot record";
    EXPECT_EQ(slotIndex(big.table, c.key), c.hash % (1u << 29));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Hash,
    ::testing::Values(HashCase{"EmptyKey", "", 0}, HashCase{"Abc", "abc", 96354},
                      HashCase{"AExclamation", "A!", 2048}, HashCase{"Aa", "Aa", 2112},
                      HashCase{"BB", "BB", 2112},
                      HashCase{"HighByte", "\xE9", 233},  // 233, not -23
                      HashCase{"HighBytes", "\x80\xFF", 4223},
                      HashCase{"Identifier", "zelHashTableInit", 1565004655u},  // wraps
                      HashCase{"Path", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6", 1394063161u},
                      // Whole eight-byte blocks, and blocks of the largest bytes.
                      HashCase{"OneBlock", "abcdefgh", 1259673732u},
                      HashCase{"HighBlock", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 3963989888u},
                      HashCase{"HighBlocksAndTail",
                               "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                               114819583u},
                      HashCase{"RisingHighBytes", "\x80\x81\x82\x83\x84\x85\x86\x87\x88", 1051109636u}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Placement: entries go to the first empty slot at or below the home slot,
// wrapping from 0 to the last slot.

struct PlacementCase {
    const char *name;
    std::vector<std::string> keys;    // interned in this order
    std::vector<uint32_t> slots;      // where each one lands
};
void PrintTo(const PlacementCase &c, std::ostream *out) { *out << c.name; }

class Placement : public TableTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(Placement, ProbesDownwardFromHomeSlot) {
    const PlacementCase &c = GetParam();
    for (const std::string &key : c.keys) ASSERT_EQ(intern(key), 0);
    for (size_t i = 0; i < c.keys.size(); ++i) {
        EXPECT_EQ(keyAt(table, c.slots[i]), c.keys[i]) << "key #" << i;
        EXPECT_EQ(slotIndex(table, c.keys[i].c_str()), c.slots[i]);
    }
    expectWellFormed(table);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Placement,
    ::testing::Values(
        PlacementCase{"AbcAtHome", {"abc"}, {98}},
        PlacementCase{"EmptyKeyAtHomeZero", {""}, {0}},
        PlacementCase{"WrapsFromZeroToLast", {"A!", ""}, {0, 255}},
        PlacementCase{"EmptyKeyFirst", {"", "A!"}, {0, 255}},
        PlacementCase{"ThreeAtHomeZero", {"A!", "", "B\x02"}, {0, 255, 254}},
        PlacementCase{"SharedHashStepsDown", {"Aa", "BB"}, {64, 63}},
        PlacementCase{"SharedHashOtherOrder", {"BB", "Aa"}, {64, 63}},
        // Same hash and same first byte: told apart by the full comparison.
        PlacementCase{"SharedHashAndFirstByte", {"AaAa", "AaBB", "BBAa", "BBBB"},
                      {referenceHash("AaAa") % 256, referenceHash("AaAa") % 256 - 1,
                       referenceHash("AaAa") % 256 - 2, referenceHash("AaAa") % 256 - 3}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Search.

using Slot = TableTest;

TEST_F(Slot, FindsKeyByItsBytesFromAnyBuffer) {
    ASSERT_EQ(intern("alpha"), 0);
    const char copy[] = {'a', 'l', 'p', 'h', 'a', '\0'};
    zelHashEntry **slot = zelHashSlot(&table, copy);
    ASSERT_NE(*slot, nullptr);
    EXPECT_EQ((*slot)->key, keys[0]->c_str()) << "the stored reference, not the searched one";
    EXPECT_EQ((*slot)->value, keys[0].get());
}

TEST_F(Slot, AbsentKeyGivesEmptySlotAndChangesNothing) {
    internMany(40);
    const auto before = snapshot(table);
    const uint64_t allocations = seam::counters().allocations;
    for (const char *absent : {"", "abc", "key40", "zzz", "\xE9"}) {
        zelHashEntry **slot = zelHashSlot(&table, absent);
        EXPECT_EQ(*slot, nullptr) << absent;
        EXPECT_EQ(slot - table.slots, expectedSlot(table, absent)) << absent;
    }
    EXPECT_EQ(snapshot(table), before);
    EXPECT_EQ(table.entryCount, 40u);
    EXPECT_EQ(seam::counters().allocations, allocations);
}

TEST_F(Slot, ComparesInFullOnlyKeysWithTheSameFirstByte) {
    ASSERT_EQ(intern("Aa"), 0);  // slot 64
    ASSERT_EQ(intern("A!"), 0);  // slot 0
    const uint64_t base = seam::counters().strcmpCalls;

    // "BB" passes "Aa" (first byte differs) and stops at the empty slot 63.
    EXPECT_EQ(*zelHashSlot(&table, "BB"), nullptr);
    // The empty key passes "A!" at slot 0 without a full comparison.
    EXPECT_EQ(*zelHashSlot(&table, ""), nullptr);
    EXPECT_EQ(seam::counters().strcmpCalls, base);

    // Found at slot 63: "Aa" is passed on its first byte, "BB" compared.
    ASSERT_EQ(intern("BB"), 0);
    const uint64_t beforeHit = seam::counters().strcmpCalls;
    EXPECT_NE(*zelHashSlot(&table, "BB"), nullptr);
    EXPECT_EQ(seam::counters().strcmpCalls, beforeHit + 1);
}

// ---------------------------------------------------------------------------
// Interning.

using Intern = TableTest;

TEST_F(Intern, FirstValueWins) {
    ASSERT_EQ(intern("token"), 0);
    std::string other = "token";  // equal bytes, another buffer
    int otherValue = 0;
    EXPECT_EQ(zelHashIntern(&table, other.c_str(), &otherValue), zelStatusSuccess);

    zelHashEntry *entry = *zelHashSlot(&table, "token");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value, keys[0].get());
    EXPECT_EQ(entry->key, keys[0]->c_str());
    EXPECT_EQ(table.entryCount, 1u);
    EXPECT_EQ(occupiedSlots(table), 1u);
}

TEST_F(Intern, StoresKeyReferenceAndValueAsPassed) {
    static const char key[] = "stored";
    void *value = reinterpret_cast<void *>(static_cast<uintptr_t>(0xC0FFEE));
    ASSERT_EQ(zelHashIntern(&table, key, value), 0);
    zelHashEntry *entry = *zelHashSlot(&table, "stored");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key, key) << "the key must not be copied";
    EXPECT_EQ(entry->value, value);
}

TEST_F(Intern, EmptyKeyIsAnOrdinaryKey) {
    ASSERT_EQ(intern(""), 0);
    ASSERT_EQ(intern(""), 0);
    EXPECT_EQ(table.entryCount, 1u);
    EXPECT_EQ(keyAt(table, 0), "");
    EXPECT_NE(*zelHashSlot(&table, ""), nullptr);
}

TEST_F(Intern, CountsOnlyNewKeys) {
    internMany(30);
    internMany(30);  // the same 30 again
    EXPECT_EQ(table.entryCount, 30u);
    EXPECT_EQ(occupiedSlots(table), 30u);
    expectAllFound();
    expectWellFormed(table);
}

// ---------------------------------------------------------------------------
// Growth: a new key that finds entryCount == growLimit doubles the table.

struct GrowthCase {
    uint32_t keys;
    uint32_t slotCount;
    uint32_t growLimit;
};
void PrintTo(const GrowthCase &c, std::ostream *out) { *out << c.keys << " keys"; }

class Growth : public TableTest, public ::testing::WithParamInterface<GrowthCase> {};

TEST_P(Growth, DoublesWhenNewKeyArrivesAtOneThird) {
    const GrowthCase &c = GetParam();
    internMany(c.keys);
    EXPECT_EQ(table.slotCount, c.slotCount);
    EXPECT_EQ(table.growLimit, c.growLimit);
    EXPECT_EQ(table.entryCount, c.keys);
    expectAllFound();
    expectWellFormed(table);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, Growth,
                         ::testing::Values(GrowthCase{0, 256, 85}, GrowthCase{85, 256, 85},
                                           GrowthCase{86, 512, 170}, GrowthCase{170, 512, 170},
                                           GrowthCase{171, 1024, 341}, GrowthCase{342, 2048, 682},
                                           GrowthCase{5461, 16384, 5461},
                                           GrowthCase{5462, 32768, 10922}),
                         [](const auto &info) { return std::to_string(info.param.keys) + "Keys"; });

using Grow = TableTest;

TEST_F(Grow, KnownKeyAtTheLimitDoesNotGrow) {
    internMany(85);
    ASSERT_EQ(intern("key0"), 0);
    EXPECT_EQ(table.slotCount, 256u);
    EXPECT_EQ(table.entryCount, 85u);
}

TEST_F(Grow, MovesEntriesByReferenceAndFreesTheOldArray) {
    internMany(85);
    std::vector<zelHashEntry *> entries;
    for (const auto &key : keys) entries.push_back(*zelHashSlot(&table, key->c_str()));
    zelHashEntry **oldSlots = table.slots;
    const seam::Counters before = seam::counters();

    ASSERT_EQ(intern("trigger"), 0);
    ASSERT_EQ(table.slotCount, 512u);
    EXPECT_NE(table.slots, oldSlots);
    // One entry and one array allocated, the old array freed, nothing copied.
    EXPECT_EQ(seam::counters().allocations - before.allocations, 2u);
    EXPECT_EQ(seam::counters().frees - before.frees, 1u);
    EXPECT_EQ(seam::counters().largestRequest, 512 * sizeof(zelHashEntry *));
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(*zelHashSlot(&table, keys[i]->c_str()), entries[i]);
}

// The old array is walked from slot 0 upward, so among keys that share a
// home slot in the new array the one at the lowest old index takes it.
TEST_F(Grow, WalkOrderDecidesPlacement) {
    for (const char *key : {"Aa", "BB", "A!", ""}) ASSERT_EQ(intern(key), 0);
    ASSERT_EQ(keyAt(table, 64), "Aa");
    ASSERT_EQ(keyAt(table, 63), "BB");
    ASSERT_EQ(keyAt(table, 0), "A!");
    ASSERT_EQ(keyAt(table, 255), "");

    // Fillers with distinct home slots that stay clear of the slots above,
    // both before and after the enlargement, so none of them probes.
    std::vector<bool> used(256, false);
    for (uint32_t taken : {0u, 63u, 64u, 255u}) used[taken] = true;
    for (uint32_t i = 0; table.entryCount < 86; ++i) {
        const std::string key = "f" + std::to_string(i);
        const uint32_t h = referenceHash(key);
        const uint32_t newHome = h % 512;
        if (used[h % 256] || newHome == 511 || newHome == 0 || newHome == 63 || newHome == 64)
            continue;
        used[h % 256] = true;
        ASSERT_EQ(intern(key), 0);
    }
    ASSERT_EQ(table.slotCount, 512u);
    EXPECT_EQ(keyAt(table, 64), "BB");
    EXPECT_EQ(keyAt(table, 63), "Aa");
    EXPECT_EQ(keyAt(table, 0), "A!");
    EXPECT_EQ(keyAt(table, 511), "");
    expectWellFormed(table);
}

// The same rule in tables large enough for the staged walk (from 8192 old
// slots): every slot of a table of 6000 keys, families of keys sharing one
// hash among them, is where entering the keys one by one and walking each
// old array upward puts it.
TEST_F(Grow, WalkOrderDecidesPlacementInLargeTables) {
    std::vector<std::string> families;  // "Aa" and "BB" blocks: 64 keys a hash
    for (const char *head : {"", "x", "yy"}) {
        for (unsigned bits = 0; bits < 64; ++bits) {
            std::string key = head;
            for (int block = 0; block < 6; ++block) key += (bits >> block & 1) ? "BB" : "Aa";
            families.push_back(key);
        }
    }
    for (size_t i = 0; i < 6000; ++i)
        ASSERT_EQ(intern(i % 30 == 0 && i / 30 < families.size() ? families[i / 30] : "k" + std::to_string(i)), 0);
    ASSERT_EQ(table.slotCount, 32768u);

    std::vector<const char *> byTheRules(256, nullptr);
    const auto place = [](std::vector<const char *> &slots, const char *key) {
        const uint32_t mask = static_cast<uint32_t>(slots.size() - 1);
        uint32_t i = referenceHash(key) & mask;
        while (slots[i] != nullptr) i = (i - 1) & mask;
        slots[i] = key;
    };
    for (size_t k = 0; k < keys.size(); ++k) {
        place(byTheRules, keys[k]->c_str());
        if (k + 1 > byTheRules.size() / 3) {  // the key that found the count at the limit
            std::vector<const char *> bigger(2 * byTheRules.size(), nullptr);
            for (const char *key : byTheRules)
                if (key != nullptr) place(bigger, key);
            byTheRules.swap(bigger);
        }
    }
    for (uint32_t i = 0; i < table.slotCount; ++i)
        ASSERT_EQ(table.slots[i] == nullptr ? nullptr : table.slots[i]->key, byTheRules[i]) << "slot " << i;
}

// ---------------------------------------------------------------------------
// Set-up and release.

using Lifecycle = TableTest;

TEST_F(Lifecycle, InitGivesEmpty256SlotTable) {
    EXPECT_EQ(table.slotCount, 256u);
    EXPECT_EQ(table.growLimit, 85u);
    EXPECT_EQ(table.entryCount, 0u);
    EXPECT_EQ(occupiedSlots(table), 0u);
    EXPECT_EQ(seam::counters().largestRequest, 256 * sizeof(zelHashEntry *));
}

TEST_F(Lifecycle, FreeReleasesAllAndKeepsCounters) {
    internMany(200);  // two enlargements
    const uint32_t slotCount = table.slotCount, growLimit = table.growLimit;
    zelHashTableFree(&table);
    EXPECT_EQ(table.slots, nullptr);
    EXPECT_EQ(table.slotCount, slotCount);
    EXPECT_EQ(table.growLimit, growLimit);
    EXPECT_EQ(table.entryCount, 200u);
    EXPECT_EQ(seam::liveBlocks(), 0u);
    EXPECT_EQ(seam::counters().frees, 200u + 3u) << "200 entries and three arrays";
}

TEST_F(Lifecycle, FreeReleasesEntriesFromTheLastSlotDownThenTheArray) {
    internMany(120);  // one enlargement, so the old array is freed first
    std::vector<const void *> expected;
    for (uint32_t i = table.slotCount; i-- > 0;)
        if (table.slots[i] != nullptr) expected.push_back(table.slots[i]);
    expected.push_back(table.slots);
    const size_t before = seam::freedBlocks().size();

    zelHashTableFree(&table);
    const std::vector<const void *> freed(seam::freedBlocks().begin() + before,
                                          seam::freedBlocks().end());
    EXPECT_EQ(freed, expected);
}

TEST_F(Lifecycle, SecondFreeDoesNothing) {
    internMany(3);
    zelHashTableFree(&table);
    const uint64_t frees = seam::counters().frees;
    zelHashTableFree(&table);
    EXPECT_EQ(seam::counters().frees, frees);
    EXPECT_EQ(table.slots, nullptr);
}

TEST_F(Lifecycle, ReleasedRecordCanBeSetUpAgain) {
    internMany(100);
    zelHashTableFree(&table);
    ASSERT_EQ(zelHashTableInit(&table), 0);
    EXPECT_EQ(table.slotCount, 256u);
    EXPECT_EQ(table.entryCount, 0u);
    EXPECT_EQ(*zelHashSlot(&table, "key1"), nullptr);
    keys.clear();
    internMany(10);
    expectAllFound();
}

// ---------------------------------------------------------------------------
// Out of memory.  Each allocation the module makes is failed on its real path
// through the seam.

TEST(OutOfMemory, InitFailureLeavesRecordWithoutArray) {
    seam::reset();
    zelHashTable table;
    std::memset(&table, 0xA5, sizeof table);  // set-up must not read this
    seam::failNth(1);
    EXPECT_EQ(zelHashTableInit(&table), zelStatusOutOfMemory);
    EXPECT_EQ(table.slotCount, 256u);
    EXPECT_EQ(table.growLimit, 85u);
    EXPECT_EQ(table.entryCount, 0u);
    EXPECT_EQ(table.slots, nullptr);

    zelHashTableFree(&table);  // does nothing
    EXPECT_EQ(seam::counters().frees, 0u);

    ASSERT_EQ(zelHashTableInit(&table), zelStatusSuccess);  // may be retried
    zelHashTableFree(&table);
    EXPECT_EQ(seam::liveBlocks(), 0u);
}

using EntryOutOfMemory = TableTest;

TEST_F(EntryOutOfMemory, KeyIsNotEnteredAndTableIsUnchanged) {
    internMany(20);
    const auto before = snapshot(table);
    seam::failNth(1);
    EXPECT_EQ(zelHashIntern(&table, "newcomer", nullptr), zelStatusOutOfMemory);
    EXPECT_EQ(*zelHashSlot(&table, "newcomer"), nullptr);
    EXPECT_EQ(snapshot(table), before);
    EXPECT_EQ(table.entryCount, 20u);
    // The same key goes in once memory is back.
    EXPECT_EQ(intern("newcomer"), zelStatusSuccess);
    EXPECT_EQ(table.entryCount, 21u);
}

using EnlargeOutOfMemory = TableTest;

TEST_F(EnlargeOutOfMemory, KeyStaysUncountedAndNextKeyRetries) {
    internMany(85);
    zelHashEntry **slots = table.slots;
    seam::failNth(2);  // the entry succeeds, the new array fails
    EXPECT_EQ(intern("kept"), zelStatusOutOfMemory);
    EXPECT_NE(*zelHashSlot(&table, "kept"), nullptr);
    EXPECT_EQ(table.entryCount, 85u);
    EXPECT_EQ(occupiedSlots(table), 86u);
    EXPECT_EQ(table.slotCount, 256u);
    EXPECT_EQ(table.growLimit, 85u);
    EXPECT_EQ(table.slots, slots);
    expectWellFormed(table);

    // The next new key tries again and succeeds; the count stays one short.
    EXPECT_EQ(intern("retry"), zelStatusSuccess);
    EXPECT_EQ(table.slotCount, 512u);
    EXPECT_EQ(table.growLimit, 170u);
    EXPECT_EQ(table.entryCount, 86u);
    EXPECT_EQ(occupiedSlots(table), 87u);
    expectAllFound();
    expectWellFormed(table);
}

TEST(LargestTable, RefusesToGrowBeforeAllocatingAnything) {
    LazyTable big(1u << 29);
    if (!big.ok()) GTEST_SKIP() << "no address space for a 2^29-slot record";
    zelHashTable &table = big.table;
    table.entryCount = table.growLimit;  // full as far as the counters go
    seam::reset();

    EXPECT_EQ(zelHashIntern(&table, "one more", nullptr), zelStatusOutOfMemory);
    EXPECT_EQ(seam::counters().allocations, 1u) << "only the entry is allocated";
    EXPECT_EQ(seam::counters().refusals, 0u) << "no array was even requested";
    EXPECT_EQ(seam::counters().largestRequest, sizeof(zelHashEntry));
    EXPECT_EQ(table.slotCount, 1u << 29);
    EXPECT_EQ(table.growLimit, (1u << 29) / 3);
    EXPECT_EQ(table.entryCount, (1u << 29) / 3);

    zelHashEntry **slot = zelHashSlot(&table, "one more");
    ASSERT_NE(*slot, nullptr);
    EXPECT_EQ(slot - table.slots, referenceHash("one more") % (1u << 29));
    std::free(*slot);  // a real release would walk 2^29 slots
    *slot = nullptr;
}

TEST(LargestTable, GrowingIntoTheLargestSizeAsksForAllOfIt) {
    LazyTable big(1u << 28);
    if (!big.ok()) GTEST_SKIP() << "no address space for a 2^28-slot record";
    zelHashTable &table = big.table;
    table.entryCount = table.growLimit;
    zelHashEntry **slots = table.slots;
    seam::reset();
    seam::failArrays(true);

    EXPECT_EQ(zelHashIntern(&table, "one more", nullptr), zelStatusOutOfMemory);
    EXPECT_EQ(seam::counters().refusals, 1u);
    EXPECT_EQ(seam::counters().lastRefused, size_t{1} << 29 << (sizeof(void *) == 8 ? 3 : 2))
        << "2^29 slots requested";
    EXPECT_EQ(table.slotCount, 1u << 28);
    EXPECT_EQ(table.growLimit, (1u << 28) / 3);
    EXPECT_EQ(table.entryCount, (1u << 28) / 3);
    EXPECT_EQ(table.slots, slots);

    zelHashEntry **slot = zelHashSlot(&table, "one more");
    ASSERT_NE(*slot, nullptr) << "the key is kept";
    EXPECT_EQ(slot - table.slots, referenceHash("one more") % (1u << 28));
    std::free(*slot);
    *slot = nullptr;
}

// ---------------------------------------------------------------------------
// A table with no empty slot would never end a search for an absent key.
// When growth keeps failing, the key that would take the last empty slot is
// refused instead.

using FullTable = TableTest;

TEST_F(FullTable, LastEmptySlotIsNeverTaken) {
    seam::failArrays(true);
    std::vector<int> statuses;
    for (int i = 0; i < 600; ++i) statuses.push_back(intern("k" + std::to_string(i)));

    // 85 counted, 170 kept uncounted, then each further key refused.
    for (int i = 0; i < 600; ++i)
        EXPECT_EQ(statuses[i], i < 85 ? zelStatusSuccess : zelStatusOutOfMemory) << i;
    EXPECT_EQ(table.entryCount, 85u);
    EXPECT_EQ(occupiedSlots(table), 255u);
    EXPECT_EQ(table.slotCount, 256u);
    expectWellFormed(table);

    // The 255 kept keys are the first 255; searches for others still end.
    for (int i = 0; i < 600; ++i) {
        const std::string key = "k" + std::to_string(i);
        EXPECT_EQ(*zelHashSlot(&table, key.c_str()) != nullptr, i < 255) << key;
    }
    EXPECT_EQ(*zelHashSlot(&table, "never entered"), nullptr);
    EXPECT_EQ(seam::liveBlocks(), 255u + 1u) << "refused entries are released";

    // Once memory is back the table grows and takes keys again.
    seam::failArrays(false);
    EXPECT_EQ(intern("k600"), zelStatusSuccess);
    EXPECT_EQ(table.slotCount, 512u);
    EXPECT_EQ(table.entryCount, 86u);
    expectWellFormed(table);
}

// With growth failing, a table is filled to two empty slots, and a new key
// takes one of them: it is kept wherever the other lies, since the search
// for an empty slot must see the whole table.
struct GuardCase {
    const char *name;
    uint32_t newKeySlot;   // the new key's home slot, empty
    uint32_t otherEmpty;   // the only other empty slot
};
void PrintTo(const GuardCase &c, std::ostream *out) { *out << c.name; }

class FullTableGuard : public TableTest, public ::testing::WithParamInterface<GuardCase> {
protected:
    // A key whose home slot in a 256-slot table is `home`.
    static std::string keyWithHome(uint32_t home) {
        for (uint32_t i = 0;; ++i) {
            std::string key = "h" + std::to_string(i);
            if (referenceHash(key) % 256 == home) return key;
        }
    }
};

TEST_P(FullTableGuard, KeyIsKeptWhileAnotherSlotStaysEmpty) {
    const GuardCase &c = GetParam();
    seam::failArrays(true);
    for (uint32_t home = 0; home < 256; ++home) {
        if (home == c.newKeySlot || home == c.otherEmpty) continue;
        intern(keyWithHome(home));  // at its home slot: every other slot is still empty
    }
    ASSERT_EQ(occupiedSlots(table), 254u);

    EXPECT_EQ(intern(keyWithHome(c.newKeySlot)), zelStatusOutOfMemory) << "growth failed";
    EXPECT_EQ(keyAt(table, c.newKeySlot), *keys.back()) << "kept in its slot";
    EXPECT_EQ(keyAt(table, c.otherEmpty), "<empty>");
    expectWellFormed(table);

    // The last empty slot is never taken: the next new key is refused.
    EXPECT_EQ(intern(keyWithHome(c.otherEmpty)), zelStatusOutOfMemory);
    EXPECT_EQ(keyAt(table, c.otherEmpty), "<empty>");
    expectWellFormed(table);
}

INSTANTIATE_TEST_SUITE_P(
    OtherEmptySlot, FullTableGuard,
    ::testing::Values(GuardCase{"SlotZero", 100, 0}, GuardCase{"LastSlot", 100, 255},
                      GuardCase{"JustBelow", 100, 99}, GuardCase{"JustBelowSlotZero", 0, 255},
                      GuardCase{"JustAbove", 100, 101}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Record layout: callers read the fields directly.

TEST(Layout, RecordsHaveTheDocumentedShape) {
    constexpr size_t word = sizeof(void *);
    EXPECT_EQ(offsetof(zelHashTable, slotCount), 0u);
    EXPECT_EQ(offsetof(zelHashTable, growLimit), 4u);
    EXPECT_EQ(offsetof(zelHashTable, entryCount), 8u);
    EXPECT_EQ(offsetof(zelHashTable, slots), word == 4 ? 12u : 16u);
    EXPECT_EQ(sizeof(zelHashTable::slotCount), 4u);
    EXPECT_EQ(sizeof(zelHashTable::slots), word);
    EXPECT_EQ(sizeof(zelHashTable), word == 4 ? 16u : 24u);

    EXPECT_EQ(offsetof(zelHashEntry, key), 0u);
    EXPECT_EQ(offsetof(zelHashEntry, value), word);
    EXPECT_EQ(sizeof(zelHashEntry::value), word) << "value is one pointer-sized word";
    EXPECT_EQ(sizeof(zelHashEntry), 2 * word);
}

}  // namespace
