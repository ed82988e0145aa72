// Tests of LineReader: lines come out whole however the input is cut into
// reads, chunks and batches.
#include "line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Serves `data` in reads of at most `piece` bytes, then fails with
// `failure` (or ends, when it is 0).
LineReader::Source memorySource(const std::string &data, size_t piece, int failure = 0) {
    return [data, piece, failure, offset = size_t{0}](char *buffer, size_t capacity) mutable -> ssize_t {
        if (offset == data.size() && failure != 0) {
            errno = failure;
            return -1;
        }
        const size_t length = std::min({piece, capacity, data.size() - offset});
        std::memcpy(buffer, data.data() + offset, length);
        offset += length;
        return static_cast<ssize_t>(length);
    };
}

std::vector<std::string> readAll(LineReader &reader, size_t batch) {
    std::vector<std::string> lines;
    std::vector<LineReader::Line> got(batch);
    while (const size_t count = reader.next(got.data(), batch)) {
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(got[i].bytes[got[i].length], '\0');  // terminated in place
            lines.emplace_back(got[i].bytes, got[i].length);
        }
    }
    return lines;
}

struct Case {
    const char *name;
    std::string data;
    std::vector<std::string> lines;
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class LineReaderCases : public ::testing::TestWithParam<Case> {};

// Every case, under every chunk size, read size and batch size from 1 up.
TEST_P(LineReaderCases, SameLinesWhateverTheCuts) {
    const Case &c = GetParam();
    for (size_t chunk : {1, 2, 3, 4, 7, 64}) {
        for (size_t piece : {1, 2, 5, 1000}) {
            for (size_t batch : {1, 2, 100}) {
                LineReader reader(memorySource(c.data, piece), chunk);
                EXPECT_EQ(readAll(reader, batch), c.lines) << chunk << "/" << piece << "/" << batch;
                EXPECT_EQ(reader.error(), 0);
                EXPECT_EQ(reader.lineNumber(), c.lines.size());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, LineReaderCases,
    ::testing::Values(Case{"Empty", "", {}}, Case{"OneLine", "abc\n", {"abc"}},
                      Case{"LastLineWithoutNewline", "a\nbc", {"a", "bc"}},
                      Case{"EmptyLines", "\n\na\n\n", {"", "", "a", ""}},
                      Case{"NulBytesKept", std::string("a\0b\n\0\n", 6), {std::string("a\0b", 3), std::string(1, '\0')}},
                      Case{"CarriageReturnsKept", "a\r\nb\r", {"a\r", "b\r"}},
                      Case{"LineLongerThanAnyChunk", std::string(300, 'x') + "\ny", {std::string(300, 'x'), "y"}}),
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(Reader, LineCutAtChunkBoundary) {
    // With 8-byte chunks the first read ends inside "straddle".
    LineReader reader(memorySource("abc\nstraddle\nz\n", 1000), 8);
    EXPECT_EQ(readAll(reader, 10), (std::vector<std::string>{"abc", "straddle", "z"}));
}

TEST(Reader, ReadFailureStopsWithItsErrno) {
    LineReader reader(memorySource("a\nb\npartial", 3, EIO), 4);
    EXPECT_EQ(readAll(reader, 10), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(reader.error(), EIO);
}

TEST(Reader, BatchHoldsAllCompleteLinesOfTheChunk) {
    LineReader reader(memorySource("a\nb\nc\nd\n", 1000), 64);
    LineReader::Line lines[8];
    ASSERT_EQ(reader.next(lines, 8), 4u);
    EXPECT_STREQ(lines[0].bytes, "a");  // earlier lines stay valid in the batch
    EXPECT_STREQ(lines[3].bytes, "d");
    EXPECT_EQ(reader.next(lines, 8), 0u);
}

}  // namespace
