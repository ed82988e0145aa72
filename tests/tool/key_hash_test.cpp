// SPDX-License-Identifier: MIT
// Tests of the tool's key hash: the module's kernels, as the tool calls
// them, and the one-word path for short lines give the table's hash.
#include "key/key_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "key_support.h"
#include "table/key_counter.h"

namespace {

uint32_t referenceHash(const std::string &key) {
    uint32_t h = 0;
    for (const char c : key) h = h * 31u + static_cast<unsigned char>(c);
    return h;
}

// Keys of every length up to 70 at every offset of a 32-byte block, of
// bytes 1..255, in a buffer with the reader's padding after them.
TEST(KeyHash, KernelAndShortLinePathGiveTheTableHash) {
    std::vector<char> buffer(256, 'x');
    for (size_t length = 0; length <= 70; ++length) {
        for (size_t offset = 0; offset < 32; ++offset) {
            std::string key;
            for (size_t i = 0; i < length; ++i) key += static_cast<char>(1 + (length * 7 + i * 13) % 255);
            key.copy(buffer.data() + offset, length);
            buffer[offset + length] = '\0';
            const char *bytes = buffer.data() + offset;
            ASSERT_EQ(keyHashOf(bytes), referenceHash(key)) << length << "/" << offset;
            const LineKey line = lineKeyOf(bytes, length);
            ASSERT_EQ(line.hash, referenceHash(key)) << length << "/" << offset;
            ASSERT_EQ(line.head, headOf(bytes, length)) << length << "/" << offset;
        }
    }
}

TEST(KeyHash, NulInsideIsRefused) {
    const char bytes[] = "ab\0cd";
    uint32_t hash = 0;
    EXPECT_FALSE(keyHash(bytes, 5, hash));
    EXPECT_TRUE(keyHash(bytes, 2, hash));
    EXPECT_EQ(hash, referenceHash("ab"));
}

}  // namespace
