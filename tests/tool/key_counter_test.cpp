// SPDX-License-Identifier: MIT
// Tests of KeyCounter: counts and indexes as the table holds them, through
// the cache of recent keys and around it.
#include "table/key_counter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "key_support.h"

namespace {

class Counter : public ::testing::Test {
protected:
    void SetUp() override { seam::reset(); }
    void TearDown() override { seam::reset(); }

    KeyCounter counter;

    // Adds `key` from the one line buffer every add uses, as the reader's
    // chunk is: a cache that kept the caller's bytes instead of the stored
    // copy would find the next key there.
    KeyCounter::Added add(const std::string &key) {
        EXPECT_LT(key.size(), kLineCapacity);
        line_.assign(key).push_back('\0');
        uint32_t hash = 0;
        EXPECT_TRUE(keyHash(line_.data(), key.size(), hash));
        return addKey(counter, line_.data(), key.size(), hash);
    }

    // Adds every key and checks keys, order, counts and value words against
    // a plain count.
    void addAndCheck(const std::vector<std::string> &keys) {
        std::vector<std::string> order;
        std::map<std::string, uint64_t> counts;
        for (const std::string &key : keys) {
            const bool first = counts[key]++ == 0;
            if (first) order.push_back(key);
            EXPECT_EQ(add(key), first ? KeyCounter::Added::New : KeyCounter::Added::Again) << key;
        }
        const std::vector<const char *> stored = keysInOrder(counter);
        ASSERT_EQ(stored.size(), order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(stored[i], order[i]);
            EXPECT_EQ(counter.counts()[i], counts[order[i]]) << order[i];
            const zelHashEntry *entry = *zelHashSlot(&counter.table(), order[i].c_str());
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(KeyCounter::indexOf(*entry), i) << "value word of " << order[i];
        }
    }

    // The distinct keys, copied out.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const char *key : keysInOrder(counter)) {
            EXPECT_NE(key, nullptr) << "a count without a key";
            out.emplace_back(key == nullptr ? "<null>" : key);
        }
        return out;
    }

private:
    static constexpr size_t kLineCapacity = 4096;
    std::string line_ = std::string(kLineCapacity, '\0');  // never reallocated
};

TEST_F(Counter, CountsInOrderOfFirstOccurrence) { addAndCheck({"b", "a", "b", "", "a", "b", "c", ""}); }

// Keys that share the table's hash share a cache slot too: the cache must
// tell them apart by their bytes, in the first 8 and beyond.
TEST_F(Counter, KeysSharingHashAndCacheSlotStayApart) {
    addAndCheck({"AaAa", "BBBB", "AaAa", "AaBB", "BBBB",
                 "12345678Aa", "12345678BB", "12345678Aa", "12345678BB", "12345678BB",
                 "AaAa", "Aa", "BB", "BB"});
}

// Pairs of keys that share a cache slot, each told apart by one check of
// the cache: length, the first 8 bytes, the bytes after them.  Each pair
// is added in both orders, alternating, so each key meets the other cached.
TEST_F(Counter, CacheTellsApartEveryPairSharingASlot) {
    struct Pair {
        const char *first, *second, *toldApartBy;
    };
    const Pair pairs[] = {
        {"abcdefgh41391", "abcdefgh", "the same first 8 bytes, cache slot 10146: length"},
        {"a", "\x01" "B", "the same hash, lengths 1 and 2"},
        {"AaAa", "BBBB", "the same hash and length: the first 8 bytes"},
        {"12345678Aa", "12345678BB", "the same hash, length and head: the bytes after 8"},
    };
    std::vector<std::string> keys;
    for (const Pair &p : pairs) keys.insert(keys.end(), {p.first, p.second, p.first, p.second, p.second, p.first});
    addAndCheck(keys);
}

// Keys counted across reads, the line buffer refilled in between.
TEST_F(Counter, KeysRecountedAfterTheLineBufferIsReused) {
    std::vector<std::string> keys = {"12345678Aa", "12345678BB", "12345678Aa"};
    keys.insert(keys.end(), 11, "x");
    keys.push_back("12345678BB");
    addAndCheck(keys);
    EXPECT_EQ(counter.counts(), (std::vector<uint64_t>{2, 2, 11}));
}

// A key the table refused leaves no trace: no count, no null key, no cached
// index.  A key the table kept despite the failure keeps its count.
struct FailureCase {
    const char *name;
    uint32_t keysBefore;   // distinct keys added first
    uint64_t failingCall;  // the table's allocation that fails, counted from the add
    bool kept;             // whether the table keeps the key
};
void PrintTo(const FailureCase &c, std::ostream *out) { *out << c.name; }

class CounterOutOfMemory : public Counter, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CounterOutOfMemory, CountsKeysAndCacheStayConsistent) {
    const FailureCase &c = GetParam();
    std::vector<std::string> before;
    for (uint32_t i = 0; i < c.keysBefore; ++i) {
        before.push_back("key" + std::to_string(i));
        ASSERT_EQ(add(before.back()), KeyCounter::Added::New);
    }
    ASSERT_EQ(add("key0"), KeyCounter::Added::Again);
    std::vector<uint64_t> counts = counter.counts();

    seam::failNth(c.failingCall);
    ASSERT_EQ(add("x"), KeyCounter::Added::OutOfMemory);
    ASSERT_EQ(seam::counters().refusals, 1u);
    if (c.kept) {
        before.push_back("x");
        counts.push_back(1);
    }
    EXPECT_EQ(counter.counts(), counts);
    EXPECT_EQ(keys(), before);

    // Once memory is back, "x" is counted like any key.
    EXPECT_EQ(add("x"), c.kept ? KeyCounter::Added::Again : KeyCounter::Added::New);
    EXPECT_EQ(add("x"), KeyCounter::Added::Again);
    if (!c.kept) before.push_back("x");
    EXPECT_EQ(keys(), before);
    EXPECT_EQ(counter.counts().back(), c.kept ? 3u : 2u);
}

INSTANTIATE_TEST_SUITE_P(TableAllocation, CounterOutOfMemory,
                         ::testing::Values(FailureCase{"EntryRefused", 3, 1, false},
                                           FailureCase{"EnlargementRefusedKeyKept", 85, 2, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
