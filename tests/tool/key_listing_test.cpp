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
    Mode mode;
    bool byCount;
    uint64_t top, minCount, maxCount;
    const char *want;
};

// Counts "b a c a b a d e e f", one line per key, and lists them.
std::string listed(const Case &c) {
    SeededCounter counter(false, true);
    for (const char *key : {"b", "a", "c", "a", "b", "a", "d", "e", "e", "f"}) {
        const uint64_t head = headOf(key, 1);
        counter.add(key, 1, counter.hashOf(key, 1, head), head, key, 1, 0);
    }
    Options options;
    options.mode = c.mode;
    options.byCount = c.byCount;
    options.top = c.top;
    options.minCount = c.minCount;
    options.maxCount = c.maxCount;
    std::FILE *file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    OutputBuffer out(fileno(file), false);
    writeKeys(counter, options, out);
    out.flush();
    std::rewind(file);
    std::string text;
    for (int ch; (ch = std::fgetc(file)) != EOF;) text += static_cast<char>(ch);
    std::fclose(file);
    return text;
}

TEST(KeyListing, KeepsKeysByCountInEachOrder) {
    const Case cases[] = {
        {"unique, repeated", Mode::Unique, false, 0, 2, UINT64_MAX, "b\na\ne\n"},
        {"unique, once", Mode::Unique, false, 0, 1, 1, "c\nd\nf\n"},
        {"count, all", Mode::Count, false, 0, 1, UINT64_MAX, "2\tb\n3\ta\n1\tc\n1\td\n2\te\n1\tf\n"},
        {"count, at least 3", Mode::Count, false, 0, 3, UINT64_MAX, "3\ta\n"},
        {"count by count, ties first seen first", Mode::Count, true, 0, 1, UINT64_MAX,
         "3\ta\n2\tb\n2\te\n1\tc\n1\td\n1\tf\n"},
        {"count by count, once", Mode::Count, true, 0, 1, 1, "1\tc\n1\td\n1\tf\n"},
        {"top 2", Mode::Top, false, 2, 1, UINT64_MAX, "3\ta\n2\tb\n"},
        {"top 2 of the repeated", Mode::Top, false, 2, 2, UINT64_MAX, "3\ta\n2\tb\n"},
        {"top 2 of those seen once", Mode::Top, false, 2, 1, 1, "1\tc\n1\td\n"},
        {"top beyond the keys", Mode::Top, false, UINT64_MAX, 2, 2, "2\tb\n2\te\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(listed(c), c.want) << c.name;
}

TEST(KeyListing, UniqueWaitsOnlyForACountFilter) {
    Options options;
    EXPECT_FALSE(uniqueWaitsForCounts(options));
    options.minCount = 2;
    EXPECT_TRUE(uniqueWaitsForCounts(options));
    options.minCount = 1;
    options.maxCount = 1;
    EXPECT_TRUE(uniqueWaitsForCounts(options));
}

}  // namespace
