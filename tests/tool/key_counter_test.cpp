// Tests of KeyCounter: counts and indexes as the table holds them, through
// the cache of recent keys and around it.
#include "key_counter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

class Counter : public ::testing::Test {
protected:
    KeyCounter counter;

    // Adds `key` from a scratch buffer that is overwritten afterwards, as a
    // read chunk is.
    KeyCounter::Added add(const std::string &key) {
        std::vector<char> scratch(key.begin(), key.end());
        scratch.push_back('\0');
        uint32_t hash;
        EXPECT_TRUE(keyHash(scratch.data(), key.size(), hash));
        const KeyCounter::Added added = counter.add(scratch.data(), key.size(), hash);
        std::memset(scratch.data(), '#', key.size());
        return added;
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
        const std::vector<const char *> stored = counter.keysInOrder();
        ASSERT_EQ(stored.size(), order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(stored[i], order[i]);
            EXPECT_EQ(counter.counts()[i], counts[order[i]]) << order[i];
            const zelHashEntry *entry = *zelHashSlot(&counter.table(), order[i].c_str());
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(KeyCounter::indexOf(*entry), i) << "value word of " << order[i];
        }
    }
};

TEST_F(Counter, CountsInOrderOfFirstOccurrence) { addAndCheck({"b", "a", "b", "", "a", "b", "c", ""}); }

// Keys that share the table's hash share a cache slot too: the cache must
// tell them apart by their bytes, in the first 8 and beyond.
TEST_F(Counter, KeysSharingHashAndCacheSlotStayApart) {
    addAndCheck({"AaAa", "BBBB", "AaAa", "AaBB", "BBBB",
                 "12345678Aa", "12345678BB", "12345678Aa", "12345678BB", "12345678BB",
                 "AaAa", "Aa", "BB", "BB"});
}

TEST_F(Counter, ManyKeysAcrossEnlargements) {
    std::vector<std::string> keys;
    for (int i = 0; i < 40000; ++i) keys.push_back("key" + std::to_string(i * 7 % 9000));
    addAndCheck(keys);
    EXPECT_GT(counter.table().slotCount, 256u);
}

}  // namespace
