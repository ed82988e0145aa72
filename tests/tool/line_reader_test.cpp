// SPDX-License-Identifier: MIT
// Tests of LineReader: lines come out whole however the input is cut into
// reads, chunks and batches.
#include "input/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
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

// Reads every line of `data` in one batch at a time, with its NUL flag.
std::vector<std::pair<std::string, bool>> readFlagged(LineReader &reader) {
    std::vector<std::pair<std::string, bool>> lines;
    LineReader::Line got[4];
    while (const size_t count = reader.next(got, 4))
        for (size_t i = 0; i < count; ++i) lines.emplace_back(std::string(got[i].bytes, got[i].length), got[i].hasNul);
    return lines;
}

TEST(Reader, LinesHoldingNulAreFlagged) {
    for (size_t piece : {1, 3, 1000}) {
        LineReader reader(memorySource(std::string("a\n\0\nb\0c\nd", 9), piece), 64);
        using Flagged = std::vector<std::pair<std::string, bool>>;
        EXPECT_EQ(readFlagged(reader), (Flagged{{"a", false}, {std::string(1, '\0'), true},
                                                {std::string("b\0c", 3), true}, {"d", false}}))
            << piece;
    }
}

TEST(Reader, NulLineIsNotAssembledBeyondTheBuffer) {
    // The flagged line is handed out once it fills the 8-byte buffer; the
    // rest of it, a megabyte, is skipped, and the next line comes whole.
    const std::string nulLine = "xy" + std::string(1 << 20, '\0');
    for (size_t piece : {1, 5, 1000}) {
        LineReader reader(memorySource("ab\n" + nulLine + "\nok\nlast", piece), 8);
        using Flagged = std::vector<std::pair<std::string, bool>>;
        EXPECT_EQ(readFlagged(reader), (Flagged{{"ab", false}, {nulLine.substr(0, 8), true},
                                                {"ok", false}, {"last", false}}))
            << piece;
        EXPECT_EQ(reader.lineNumber(), 4u);
        EXPECT_EQ(reader.error(), 0);
    }
}

TEST(Reader, NulLineWithoutEndIsHandedOutOnce) {
    LineReader reader(memorySource(std::string(1000, '\0'), 7), 16);
    const auto lines = readFlagged(reader);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].second);
    EXPECT_EQ(lines[0].first.size(), 16u);
}

TEST(Reader, NulTerminatedRecordsKeepNewlines) {
    for (size_t chunk : {2, 3, 64}) {
        LineReader reader(memorySource(std::string("a\nb\0\0c\r\n\0last", 13), 2), chunk, '\0');
        EXPECT_EQ(readAll(reader, 3), (std::vector<std::string>{"a\nb", "", "c\r\n", "last"})) << chunk;
    }
}

// A record longer than a chunk comes first in its batch, at the start of
// its buffer, which the caller may keep: the batch stays as it is while the
// reader goes on with the rest in a new buffer of one chunk.  A keep that
// cannot have its new buffer leaves the reader as it was.
uint64_t failAllocation = 0;  // fails the n-th allocation from now, 0 none
void *failing(size_t bytes) { return failAllocation != 0 && --failAllocation == 0 ? nullptr : std::malloc(bytes); }

TEST(Reader, LongRecordsComeFirstAndTheirBuffersCanBeKept) {
    const std::string data = "abcdefghijklmnopqrst\nuv\nwx\n" + std::string(30, 'y') + "\nz";
    for (size_t piece : {3, 1000}) {
        toolAllocation() = Allocation{failing, std::free, std::realloc};
        LineReader reader(memorySource(data, piece), 8);
        KeptBuffers kept;
        std::vector<std::string> lines;
        std::vector<std::pair<const char *, std::string>> held;  // records in kept buffers
        LineReader::Line got[4];
        bool refused = false;
        while (const size_t count = reader.next(got, 4)) {
            const bool isLong = got[0].length >= 8;
            EXPECT_EQ(reader.longRecord(), isLong) << got[0].bytes;
            if (isLong && !refused) {
                // The first keep fails for want of its new buffer, and is tried again.
                failAllocation = 1;
                EXPECT_FALSE(reader.keepBuffer(kept));
                refused = true;
            }
            if (isLong) {
                EXPECT_TRUE(reader.keepBuffer(kept));
            }
            for (size_t i = 0; i < count; ++i) {
                lines.emplace_back(got[i].bytes, got[i].length);
                if (isLong) held.emplace_back(got[i].bytes, lines.back());
            }
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"abcdefghijklmnopqrst", "uv", "wx", std::string(30, 'y'), "z"}))
            << piece;
        ASSERT_GE(held.size(), 2u);
        for (const auto &record : held) EXPECT_EQ(std::string(record.first), record.second);
        toolAllocation() = Allocation{std::malloc, std::free, std::realloc};
    }
}

}  // namespace
