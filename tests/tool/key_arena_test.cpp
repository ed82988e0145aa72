// SPDX-License-Identifier: MIT
// Tests of KeyArena: copies survive block changes, alignment is kept,
// large keys get blocks of their own, and failure is a null result.
#include "count/key_arena.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A request no heap can serve must come back as null, not as a sanitizer
// report: that is the failure under test.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

class Arena : public ::testing::Test {
protected:
    static constexpr size_t kBlock = 256;
    KeyArena arena{kBlock};

    // Copies `key` and checks the copy holds it with its NUL.
    const char *copy(const std::string &key) {
        const char *stored = arena.copyKey(key.data(), key.size());
        EXPECT_NE(stored, nullptr);
        if (stored != nullptr) {
            EXPECT_EQ(std::string(stored, key.size() + 1), key + '\0');
        }
        return stored;
    }
};

TEST_F(Arena, CopiesStayIntactAcrossManyBlocks) {
    std::vector<std::string> keys;
    std::vector<const char *> copies;
    for (int i = 0; i < 1000; ++i) {
        keys.push_back("key-" + std::to_string(i * 7919));
        copies.push_back(copy(keys.back()));
    }
    EXPECT_GT(arena.bytesReserved(), 20 * kBlock);  // it grew block by block
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_STREQ(copies[i], keys[i].c_str()) << i;
}

TEST_F(Arena, CopyIsIndependentOfTheSource) {
    char buffer[] = "transient";
    const char *stored = copy(buffer);
    std::memset(buffer, 'x', sizeof buffer - 1);
    EXPECT_STREQ(stored, "transient");
}

TEST_F(Arena, EmptyKeyIsAnEmptyString) { EXPECT_STREQ(copy(""), ""); }

TEST_F(Arena, EachRequestIsAligned) {
    struct Case {
        size_t size, alignment;
    };
    // Alignments up to 16, within the arena's limit of max_align_t (8 on
    // some targets, s390x among them).
    constexpr size_t kUpTo16 = alignof(std::max_align_t) < 16 ? alignof(std::max_align_t) : 16;
    const Case cases[] = {{1, 1}, {3, 2}, {1, 4}, {5, 8}, {1, kUpTo16}, {7, alignof(std::max_align_t)},
                          {100, 8}, {1, 2}, {kBlock, kUpTo16}};
    for (const Case &c : cases) {
        auto *p = static_cast<char *>(arena.allocate(c.size, c.alignment));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u) << c.size << "/" << c.alignment;
        std::memset(p, 0xA5, c.size);  // the whole request is usable
    }
}

// Four keys that fill a block's space exactly (a quarter each, the most that
// is not a large request) fit in the one block.
TEST_F(Arena, KeysFillingTheBlockExactlyTakeNoSecondBlock) {
    const size_t header = alignof(std::max_align_t);  // each block starts with one
    const std::string quarter((kBlock - header) / 4 - 1, 'q');  // and its NUL
    for (char c : {'a', 'b', 'c', 'd'}) copy(c + quarter.substr(1));
    EXPECT_EQ(arena.bytesReserved(), kBlock);
    copy("e");
    EXPECT_EQ(arena.bytesReserved(), 2 * kBlock);
}

TEST_F(Arena, KeyLargerThanABlockGetsItsOwnAndSmallOnesContinue) {
    const char *small = copy("before");
    const size_t reserved = arena.bytesReserved();
    const std::string large(10 * kBlock, 'L');
    const char *big = copy(large);
    EXPECT_GE(arena.bytesReserved() - reserved, large.size() + 1);
    // The ordinary block keeps serving: the next small key follows the first.
    const char *after = copy("after");
    EXPECT_EQ(after, small + sizeof "before");
    EXPECT_EQ(std::string(big), large);
}

TEST_F(Arena, OutOfMemoryIsNullAndLeavesTheArenaUsable) {
    const char *kept = copy("kept");
    const size_t reserved = arena.bytesReserved();
    // More than the address space holds: a quarter of it on 64-bit targets,
    // all but a few bytes of it on 32-bit ones, where a quarter would fit.
    constexpr size_t kTooLarge = sizeof(size_t) >= 8 ? SIZE_MAX / 4 : SIZE_MAX - 64;
    EXPECT_EQ(arena.allocate(kTooLarge, 1), nullptr);
    EXPECT_EQ(arena.allocate(SIZE_MAX - 8, 8), nullptr);  // the size overflows
    EXPECT_EQ(arena.copyKey(kept, SIZE_MAX), nullptr);
    EXPECT_EQ(arena.bytesReserved(), reserved);
    EXPECT_STREQ(copy("next"), "next");
    EXPECT_STREQ(kept, "kept");
}

}  // namespace
