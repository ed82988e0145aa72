// SPDX-License-Identifier: MIT
// Tests of the counting modes' table: its keyed hash, with its portable
// twin, and the counter's keys, counts, lines and failures against a plain
// count.
#include "count/seeded_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "key/key_hash.h"
#include "system/allocation.h"

namespace {

TEST(SeededHash, WideProductAndItsPortableTwinAgree) {
    const uint64_t edges[] = {0, 1, 0xFFFFFFFFu, 0x100000000u, UINT64_MAX, UINT64_MAX - 1, 0x8000000000000000u};
    for (uint64_t a : edges)
        for (uint64_t b : edges) ASSERT_EQ(seeded_hash::mulFold(a, b), seeded_hash::mulFoldPortable(a, b)) << a << " " << b;
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        const uint64_t a = random(), b = random();
        ASSERT_EQ(seeded_hash::mulFold(a, b), seeded_hash::mulFoldPortable(a, b)) << a << " " << b;
    }
    // A known product: (2^64 - 1)^2 = 2^128 - 2^65 + 1.
    EXPECT_EQ(seeded_hash::mulFoldPortable(UINT64_MAX, UINT64_MAX), (UINT64_MAX - 1) ^ 1);
}

// The hash of a key depends on its bytes alone, at any length and
// wherever it sits, whatever follows it.
TEST(SeededHash, SameBytesSameHashWhateverSurroundsThem) {
    const seeded_hash::Secret secret = seeded_hash::randomSecret();
    for (size_t length = 0; length <= 70; ++length) {
        std::string key;
        for (size_t i = 0; i < length; ++i) key += static_cast<char>('a' + (i * 7) % 26);
        const uint64_t want = seeded_hash::hashOf(secret, key.data(), length, headOf(key.data(), length));
        for (size_t offset = 0; offset < 16; ++offset) {
            std::string buffer = std::string(offset, 'x') + key + std::string(16, static_cast<char>('0' + offset));
            const char *bytes = buffer.data() + offset;
            ASSERT_EQ(seeded_hash::hashOf(secret, bytes, length, headOf(bytes, length)), want) << length;
        }
        if (length != 0) {
            std::string other = key;
            other.back() ^= 1;
            EXPECT_NE(seeded_hash::hashOf(secret, other.data(), length, headOf(other.data(), length)),
                      want) << length;
        }
    }
}

// 65,536 keys of Aa/BB blocks share the table's hash; under the keyed hash
// they spread as random keys do: no home slot of 2^17 takes many.
TEST(SeededHash, KeysSharingTheTablesHashSpreadOut) {
    const seeded_hash::Secret secret = seeded_hash::randomSecret();
    std::vector<uint32_t> homes(1 << 17);
    for (uint32_t bits = 0; bits < 65536; ++bits) {
        std::string key;
        for (int i = 0; i < 16; ++i) key += bits >> i & 1 ? "Aa" : "BB";
        ++homes[seeded_hash::hashOf(secret, key.data(), key.size(), headOf(key.data(), key.size())) &
                (homes.size() - 1)];
    }
    EXPECT_LT(*std::max_element(homes.begin(), homes.end()), 16u);
}

// A line and the key in it; or, when `built` is not empty, the key built
// from the line's fields elsewhere.  With `lasting` the line outlives the
// counter, as a kept reader buffer does, and with `keyLasting` the built
// key too.
struct Added {
    std::string line;
    size_t offset, length;
    std::string built = {};
    bool lasting = false, keyLasting = false;
};

class Seeded : public ::testing::Test {
protected:
    void TearDown() override { toolAllocation() = Allocation{std::malloc, std::free, std::realloc}; }

    static std::string keyOf(const Added &a) { return a.built.empty() ? a.line.substr(a.offset, a.length) : a.built; }
    static std::string foldedKey(const Added &a, bool fold) {
        std::string key = keyOf(a);
        if (fold)
            for (char &c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return key;
    }
    // Hands the key in as the line loop does: as read, its head folded
    // when folding.
    static SeededCounter::Added add(SeededCounter &counter, const Added &a, bool fold) {
        const std::string key = keyOf(a);
        uint64_t head = headOf(key.data(), key.size());
        if (fold) head = foldedWord(head);
        const SeededCounter::KeptLine kept{a.line.data(), a.line.size(), a.offset,
                                           a.built.empty() ? nullptr : a.built.data(), a.lasting, a.keyLasting};
        const uint64_t hash = counter.hashOf(key.data(), key.size(), head);
        // The line loop's own hash of whole lines is the same.
        if (!fold) {
            EXPECT_EQ(counter.plainHash()(key.data(), key.size(), head), hash) << key;
        }
        return counter.add(key.data(), key.size(), hash, head, kept);
    }
    // Adds each and checks answers, order, counts, first lines and keys as
    // first spelt against a plain count.
    static void addAndCheck(const std::vector<Added> &adds, bool fold) {
        SeededCounter counter(fold, true);
        std::map<std::string, size_t> index;
        struct Want {
            std::string line, key;
            uint64_t count;
        };
        std::vector<Want> want;
        for (const Added &a : adds) {
            const auto found = index.emplace(foldedKey(a, fold), want.size());
            if (found.second) want.push_back({a.line, keyOf(a), 0});
            ++want[found.first->second].count;
            ASSERT_EQ(add(counter, a, fold), found.second ? SeededCounter::Added::New : SeededCounter::Added::Again)
                << a.line;
        }
        ASSERT_EQ(counter.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(counter.line(i), want[i].line);
            EXPECT_EQ(std::string(counter.key(i), counter.keyLength(i)), want[i].key) << want[i].line;
            EXPECT_EQ(counter.count(i), want[i].count) << want[i].line;
        }
    }
};

TEST_F(Seeded, CountsInOrderWithTheFirstLineOfEachKey) {
    // Whole lines; keys within lines (a field); keys past 8 and 16 bytes
    // that differ only at the end; the empty key.
    addAndCheck({{"b", 0, 1}, {"a", 0, 1}, {"b", 0, 1}, {"", 0, 0}, {"a", 0, 1}, {"", 0, 0}}, false);
    addAndCheck({{"1\tx\t9", 2, 1}, {"2\ty", 2, 1}, {"3\tx", 2, 1}, {"4", 1, 0}, {"5\t", 2, 0}}, false);
    std::vector<Added> long_keys;
    for (const char *k : {"12345678Aa", "12345678BB", "0123456789abcdefAa", "0123456789abcdefBB", "12345678Aa",
                          "0123456789abcdefBB", "0123456789abcdef0123456789abcdefAa"})
        long_keys.push_back({k, 0, std::string(k).size()});
    addAndCheck(long_keys, false);
}

TEST_F(Seeded, FoldedKeysMeetTheFirstSpellingIsKept) {
    // Past 8 and 16 bytes the hash reads words folded, as the head is.
    addAndCheck({{"Hello", 0, 5}, {"HELLO", 0, 5}, {"hello", 0, 5}, {"h\xc9llo", 0, 5}, {"h\xe9llo", 0, 5},
                 {"x:Abc-DEF-ghijKL", 2, 14}, {"y:aBC-def-GHIJkl", 2, 14}, {"[", 0, 1}, {"{", 0, 1},
                 {"abcdefghZ", 0, 9}, {"ABCDEFGHz", 0, 9}, {"@Z[`z{", 0, 6}, {"@z[`Z{", 0, 6},
                 {"0123456789abcdefGHIJ", 0, 20}, {"0123456789ABCDEFghij", 0, 20}},
                true);
}

// A key built from fields is kept after its line, and given back as such.
TEST_F(Seeded, BuiltKeysKeptBesideTheirLines) {
    for (const bool fold : {false, true})
        addAndCheck({{"a:b:c", 0, 3, "a:c"}, {"a:x:c", 0, 3, "a:c"}, {"A:y:C", 0, 3, "A:C"}, {"b", 0, 1}}, fold);
}

// A line held where it was read keeps its built key apart, held too or
// copied; each line and key is given back by index among the others.
TEST_F(Seeded, LastingLinesKeepTheirBuiltKeysApart) {
    for (const bool fold : {false, true})
        addAndCheck({{"a:b:c", 0, 3, "a:c", true, true}, {"q", 0, 1}, {"a:x:c", 0, 3, "a:c", true, true},
                     {"d:y:e", 0, 3, "d:e", true, false}, {"r:s:t", 0, 3, "r:t"}, {"R:u:T", 0, 3, "R:T", true, true},
                     {"w:v", 0, 1, "", true}, {"f:g:h", 0, 3, "f:h", true, true}},
                    fold);
}

// Growing the slots many times over loses and confuses no key.
TEST_F(Seeded, KeepsEveryKeyAcrossGrowth) {
    std::vector<Added> adds;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 100000; ++i) {
            const std::string key = "k" + std::to_string(i * 7919 % 100000);
            adds.push_back({key, 0, key.size()});
        }
    addAndCheck(adds, false);
}

// Each allocation the counter makes (a record block, an arena block, the
// grown slots) may fail: the key is refused, the counter is as before,
// and the next add succeeds.
uint64_t failIn = 0;
void *failing(size_t bytes) { return failIn != 0 && --failIn == 0 ? nullptr : std::malloc(bytes); }

TEST_F(Seeded, RefusesAKeyWhenOutOfMemoryAndGoesOn) {
    // 3000 keys of 404 bytes: one record block, two arena blocks, three growths.
    for (uint64_t nth = 1; nth <= 6; ++nth) {
        toolAllocation() = Allocation{failing, std::free, std::realloc};
        failIn = 0;
        SeededCounter counter(false, true);
        failIn = nth;
        std::vector<std::string> kept;
        for (int i = 0; i < 3000; ++i) {
            const std::string key = std::string(400, 'k') + std::to_string(i);
            const SeededCounter::Added added = add(counter, {key, 0, key.size()}, false);
            ASSERT_NE(added, SeededCounter::Added::Again) << nth;
            if (added == SeededCounter::Added::New) kept.push_back(key);
            ASSERT_EQ(counter.size(), kept.size()) << nth;
        }
        ASSERT_EQ(kept.size(), 2999u) << "allocation " << nth << " never failed or failed twice";
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(counter.line(i), kept[i]);
            EXPECT_EQ(add(counter, {kept[i], 0, kept[i].size()}, false), SeededCounter::Added::Again);
            EXPECT_EQ(counter.count(i), 2u);
        }
    }
}

}  // namespace
