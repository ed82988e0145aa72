// SPDX-License-Identifier: MIT
// Tests of how keys and file names are shown: on a terminal, in a message
// and in JSON.  Characters that would not show as themselves are escaped
// in every locale.
#include "text/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Shown {
    const char *what;
    std::string bytes;
    std::string inUtf8;   // printable() where the terminal shows UTF-8
    std::string inOther;  // printable() in any other locale
};

// Each range of characters that are escaped is tried at its ends and just
// outside them, where a character that shows sits.
const Shown kShown[] = {
    {"printable ASCII", "a b~", "a b~", "a b~"},
    {"backslash", "a\\b", "a\\x5Cb", "a\\x5Cb"},
    {"C0 controls and DEL", "\t\x1b[7m\x7f", "\\x09\\x1B[7m\\x7F", "\\x09\\x1B[7m\\x7F"},
    {"letter", "caf\xc3\xa9", "caf\xc3\xa9", "caf\\xC3\\xA9"},
    {"C1 control", "\xc2\x85", "\\xC2\\x85", "\\xC2\\x85"},
    {"no-break space", "\xc2\xa0", "\\xC2\\xA0", "\\xC2\\xA0"},
    {"after it", "\xc2\xa1", "\xc2\xa1", "\\xC2\\xA1"},
    {"soft hyphen", "\xc2\xac\xc2\xad\xc2\xae", "\xc2\xac\\xC2\\xAD\xc2\xae", "\\xC2\\xAC\\xC2\\xAD\\xC2\\xAE"},
    {"Arabic letter mark", "\xd8\x9c", "\\xD8\\x9C", "\\xD8\\x9C"},
    {"Ogham space mark", "\xe1\x9a\x80", "\\xE1\\x9A\\x80", "\\xE1\\x9A\\x80"},
    {"spaces and zero-width marks", "\xe2\x80\x80\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\x90",
     "\\xE2\\x80\\x80\\xE2\\x80\\x8B\\xE2\\x80\\x8F\xe2\x80\x90",
     "\\xE2\\x80\\x80\\xE2\\x80\\x8B\\xE2\\x80\\x8F\\xE2\\x80\\x90"},
    {"line separator to narrow no-break space", "\xe2\x80\xa7\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaf\xe2\x80\xb0",
     "\xe2\x80\xa7\\xE2\\x80\\xA8\\xE2\\x80\\xA9\\xE2\\x80\\xAF\xe2\x80\xb0",
     "\\xE2\\x80\\xA7\\xE2\\x80\\xA8\\xE2\\x80\\xA9\\xE2\\x80\\xAF\\xE2\\x80\\xB0"},
    {"right-to-left override", "x\xe2\x80\xaetxt.exe", "x\\xE2\\x80\\xAEtxt.exe", "x\\xE2\\x80\\xAEtxt.exe"},
    {"word joiner to invisible plus", "\xe2\x81\x9e\xe2\x81\x9f\xe2\x81\xa4\xe2\x81\xa5",
     "\xe2\x81\x9e\\xE2\\x81\\x9F\\xE2\\x81\\xA4\xe2\x81\xa5",
     "\\xE2\\x81\\x9E\\xE2\\x81\\x9F\\xE2\\x81\\xA4\\xE2\\x81\\xA5"},
    {"bidirectional isolates", "\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaf\xe2\x81\xb0",
     "\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xE2\\x81\\xAF\xe2\x81\xb0",
     "\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xE2\\x81\\xAF\\xE2\\x81\\xB0"},
    {"ideographic space", "\xe3\x80\x80\xe3\x80\x81", "\\xE3\\x80\\x80\xe3\x80\x81",
     "\\xE3\\x80\\x80\\xE3\\x80\\x81"},
    {"byte order mark", "\xef\xbb\xbf", "\\xEF\\xBB\\xBF", "\\xEF\\xBB\\xBF"},
    {"interlinear annotation", "\xef\xbf\xb9\xef\xbf\xbb\xef\xbf\xbc", "\\xEF\\xBF\\xB9\\xEF\\xBF\\xBB\xef\xbf\xbc",
     "\\xEF\\xBF\\xB9\\xEF\\xBF\\xBB\\xEF\\xBF\\xBC"},
    {"musical beam", "\xf0\x9d\x85\xb3", "\\xF0\\x9D\\x85\\xB3", "\\xF0\\x9D\\x85\\xB3"},
    {"emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\\xF0\\x9F\\x98\\x80"},
    {"tags and the variation selector after them", "\xf3\xa0\x80\x81\xf3\xa0\x81\xbf\xf3\xa0\x84\x80",
     "\\xF3\\xA0\\x80\\x81\\xF3\\xA0\\x81\\xBF\xf3\xa0\x84\x80",
     "\\xF3\\xA0\\x80\\x81\\xF3\\xA0\\x81\\xBF\\xF3\\xA0\\x84\\x80"},
    {"broken sequences", "\xe2\x80" "a\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80",
     "\\xE2\\x80" "a\\xC0\\xAF\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80",
     "\\xE2\\x80" "a\\xC0\\xAF\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80"},
};

TEST(Escape, ShowsWhatShowsAsItselfAndEscapesTheRest) {
    for (const Shown &c : kShown) {
        EXPECT_EQ(printable(c.bytes.data(), c.bytes.size(), true), c.inUtf8) << c.what;
        EXPECT_EQ(printable(c.bytes.data(), c.bytes.size(), false), c.inOther) << c.what;
    }
}

TEST(Escape, NamesInMessagesAndReports) {
    EXPECT_EQ(quotedName("", true), "''");
    EXPECT_EQ(quotedName("dir\xe2\x80\xae", true), "dir\\xE2\\x80\\xAE");
    const std::string name = std::string(30, 'a') + "\xe2\x80\xae" + std::string(40, 'b');
    EXPECT_EQ(printableName(name.data(), name.size(), true),
              std::string(28, 'a') + "..." + std::string(28, 'b') + " (73 bytes)");
}

struct InJson {
    const char *what;
    std::string bytes;
    std::string json;
};

const InJson kInJson[] = {
    {"quote, backslash and controls", "a\"b\\c\x01\x7f", "\"a\\\"b\\\\c\\u0001\\u007f\""},
    {"letters as they are", "caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
    {"C1 control and no-break space", "\xc2\x85\xc2\xa0", "\"\\u0085\\u00a0\""},
    {"separators and bidirectional controls", "\xe2\x80\xa8\xe2\x80\xa9x\xe2\x80\xae",
     "\"\\u2028\\u2029x\\u202e\""},
    {"beyond the first plane as a surrogate pair", "\xf3\xa0\x80\x81", "\"\\udb40\\udc01\""},
    {"not UTF-8, in hex", "\xff\xfe" "a", "{\"utf8\": false, \"hex\": \"fffe61\"}"},
};

TEST(Escape, JsonKeepsTheTextAndEscapesWhatDoesNotShow) {
    for (const InJson &c : kInJson) EXPECT_EQ(jsonBytes(c.bytes.data(), c.bytes.size()), c.json) << c.what;
}

}  // namespace
