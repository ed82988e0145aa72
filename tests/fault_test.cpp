// SPDX-License-Identifier: MIT
// Faults and hostile keys: every allocation of a workload failed in turn,
// and thousands of keys that share one hash.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "hashtab.h"
#include "table_checks.h"

namespace {

// The workload: distinct keys crossing four enlargements (256 -> 4096
// slots), with every third call repeating an earlier key, including keys
// that share a hash and the empty key.
std::vector<std::string> sweepWorkload() {
    std::vector<std::string> calls = {"", "Aa", "BB", "A!", "AaAa", "BBBB", "AaBB"};
    for (int i = 0; i < 700; ++i) {
        calls.push_back("sweep" + std::to_string(i));
        if (i % 3 == 0) calls.push_back("sweep" + std::to_string(i / 2));
    }
    return calls;
}

// Runs the workload on a fresh table with the k-th allocation failed and
// checks the outcome against the rules.  Returns false once k is past the
// last allocation the workload makes.
bool runWithFailureAt(uint64_t k, const std::vector<std::string> &calls) {
    seam::reset();
    seam::failNth(k);
    zelHashTable table;
    if (zelHashTableInit(&table) != zelStatusSuccess) {
        EXPECT_EQ(k, 1u) << "only the first allocation is the set-up's";
        EXPECT_EQ(table.slots, nullptr);
        EXPECT_EQ(table.slotCount, 256u);
        zelHashTableFree(&table);
        EXPECT_EQ(seam::liveBlocks(), 0u);
        return true;
    }

    // Each call passes its own address in `values` as the value; enteredBy
    // maps a key to the call that entered it.
    std::vector<char> values(calls.size());
    std::map<std::string, size_t> enteredBy;
    uint32_t counted = 0;
    bool failed = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        const char *key = calls[i].c_str();
        const bool present = *zelHashSlot(&table, key) != nullptr;
        const uint64_t refusalsBefore = seam::counters().refusals;
        const int status = zelHashIntern(&table, key, &values[i]);
        if (seam::counters().refusals == refusalsBefore) {
            EXPECT_EQ(status, zelStatusSuccess) << "call " << i;
            if (!present) {
                ++counted;
                enteredBy[calls[i]] = i;
            }
            continue;
        }
        // This call met the failed allocation.
        EXPECT_FALSE(failed) << "a second failure at call " << i;
        failed = true;
        EXPECT_EQ(status, zelStatusOutOfMemory) << "call " << i;
        const bool entered = *zelHashSlot(&table, key) != nullptr;
        // An entry failure leaves the key out; a growth failure keeps it
        // uncounted (the table here always has room, so no guard applies).
        EXPECT_EQ(entered, seam::counters().lastRefused > sizeof(zelHashEntry) &&
                               table.entryCount == table.growLimit)
            << "call " << i;
        if (entered) enteredBy[calls[i]] = i;
    }
    EXPECT_EQ(failed, seam::counters().refusals == 1u);

    EXPECT_EQ(table.entryCount, counted);
    expectWellFormed(table);
    // Every key that went in is still there with the key reference and the
    // value of the call that entered it, and no other key is.
    EXPECT_EQ(occupiedSlots(table), enteredBy.size());
    for (const auto &[key, call] : enteredBy) {
        const zelHashEntry *entry = *zelHashSlot(&table, key.c_str());
        if (entry == nullptr) {
            ADD_FAILURE() << "lost \"" << key << "\" after failure at allocation " << k;
            continue;
        }
        EXPECT_EQ(entry->key, calls[call].c_str()) << key;
        EXPECT_EQ(entry->value, &values[call]) << key;
    }
    zelHashTableFree(&table);
    EXPECT_EQ(seam::liveBlocks(), 0u) << "failure at allocation " << k << " leaked";
    return failed;
}

TEST(FailureSweep, EveryAllocationOfAWorkloadFailedInTurn) {
    const std::vector<std::string> calls = sweepWorkload();
    uint64_t swept = 0;
    for (uint64_t k = 1; runWithFailureAt(k, calls); ++k) {
        ++swept;
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "first broken failure point: allocation " << k;
            break;
        }
    }
    EXPECT_GT(swept, 700u);
    std::cout << "allocation failure points swept: " << swept << "\n";
    seam::reset();
}

// ---------------------------------------------------------------------------
// Keys made of the blocks "Aa" and "BB" all share one hash; 12 blocks make
// 2^12 distinct keys with the same home slot in every table size.

std::vector<std::string> collidingKeys(int blocks) {
    std::vector<std::string> keys;
    for (uint32_t bits = 0; bits < (1u << blocks); ++bits) {
        std::string key;
        for (int b = 0; b < blocks; ++b) key += (bits >> b & 1) ? "BB" : "Aa";
        keys.push_back(key);
    }
    return keys;
}

using Collisions = TableTest;

TEST_F(Collisions, FourThousandKeysSharingOneHashAreAllEnteredAndFound) {
    const std::vector<std::string> colliding = collidingKeys(12);
    const uint32_t hash = referenceHash(colliding[0]);
    for (const std::string &key : colliding) {
        ASSERT_EQ(referenceHash(key), hash);
        ASSERT_EQ(intern(key), zelStatusSuccess);
    }
    EXPECT_EQ(table.entryCount, 4096u);
    EXPECT_EQ(table.slotCount, 16384u);
    expectAllFound();
    expectWellFormed(table);
    // A shorter key of the same blocks, never entered, is still told absent.
    EXPECT_EQ(*zelHashSlot(&table, "AaAaAaAaAaAaAa"), nullptr);
}

}  // namespace
