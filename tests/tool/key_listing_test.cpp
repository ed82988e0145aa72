// SPDX-License-Identifier: MIT
// Tests of what --unique, --count and --top print at the end: the keys the
// count filters keep, in order of first occurrence or by count.
#include "output/key_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "key/key_hash.h"

namespace {

struct Case {
    const char *name;
    KeyListing listing;
    const char *want;
};

// Counts "b a c a b a d e e f", one line per key, and lists them.
std::string listed(const KeyListing &listing) {
    SeededCounter counter(false, true);
    for (const char *key : {"b", "a", "c", "a", "b", "a", "d", "e", "e", "f"}) {
        const uint64_t head = headOf(key, 1);
        counter.add(key, 1, counter.hashOf(key, 1, head), head, {key, 1, 0, nullptr, false});
    }
    std::FILE *file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    OutputBuffer out(fileno(file), false);
    writeKeys(counter, listing, out);
    out.flush();
    std::rewind(file);
    std::string text;
    for (int ch; (ch = std::fgetc(file)) != EOF;) text += static_cast<char>(ch);
    std::fclose(file);
    return text;
}

// The listing of --unique, --count (--sort=count for byCount) and --top N.
KeyListing unique(uint64_t minCount, uint64_t maxCount) {
    return {minCount, maxCount, false, UINT64_MAX, false, '\n', false};
}
KeyListing count(bool byCount, uint64_t minCount, uint64_t maxCount) {
    return {minCount, maxCount, byCount, UINT64_MAX, true, '\n', false};
}
KeyListing top(uint64_t most, uint64_t minCount, uint64_t maxCount) {
    return {minCount, maxCount, true, most, true, '\n', false};
}

TEST(KeyListing, KeepsKeysByCountInEachOrder) {
    const Case cases[] = {
        {"unique, repeated", unique(2, UINT64_MAX), "b\na\ne\n"},
        {"unique, once", unique(1, 1), "c\nd\nf\n"},
        {"count, all", count(false, 1, UINT64_MAX), "2\tb\n3\ta\n1\tc\n1\td\n2\te\n1\tf\n"},
        {"count, at least 3", count(false, 3, UINT64_MAX), "3\ta\n"},
        {"count by count, ties first seen first", count(true, 1, UINT64_MAX), "3\ta\n2\tb\n2\te\n1\tc\n1\td\n1\tf\n"},
        {"count by count, once", count(true, 1, 1), "1\tc\n1\td\n1\tf\n"},
        {"top 2", top(2, 1, UINT64_MAX), "3\ta\n2\tb\n"},
        {"top 2 of the repeated", top(2, 2, UINT64_MAX), "3\ta\n2\tb\n"},
        {"top 2 of those seen once", top(2, 1, 1), "1\tc\n1\td\n"},
        {"top beyond the keys", top(UINT64_MAX, 2, 2), "2\tb\n2\te\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(listed(c.listing), c.want) << c.name;
}

TEST(KeyListing, UniqueWaitsOnlyForACountFilter) {
    KeyListing listing;
    EXPECT_FALSE(listing.filtersByCount());
    listing.minCount = 2;
    EXPECT_TRUE(listing.filtersByCount());
    listing.minCount = 1;
    listing.maxCount = 1;
    EXPECT_TRUE(listing.filtersByCount());
}

}  // namespace
