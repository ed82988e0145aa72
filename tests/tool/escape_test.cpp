// SPDX-License-Identifier: MIT
// Tests of how keys and file names are shown: on a terminal, in a message
// and in JSON.  Characters that would not show as themselves are escaped
// in every locale.
#include "text/escape.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The UTF-8 bytes of `codePoint`.
std::string utf8(char32_t codePoint) {
    // Picks the length by range, then puts six bits in each trailing byte, lowest last. Surrogates
    // and values past 0x10FFFF are encoded unchecked, so callers must pass code points that have a
    // UTF-8 form.
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | codePoint >> 6);
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | codePoint >> 12);
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        // 0xE0001 gives F3 A0 80 81: 3 is left after the shift by 18, then come six-bit groups of
        // 0x20, 0 and 1.
        out += static_cast<char>(0xF0 | codePoint >> 18);
        out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

// One input with its two expected outputs. An escape is a backslash, x and two upper-case hex
// digits for each byte, not for each character. The strings are built from literals, so a row
// would end at its first NUL.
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

// Each row goes through printable twice, with only the flag changed. With the flag false, every
// byte from 0x80 up is expected escaped. The backslash is escaped under both flags, as \x5C, which
// keeps text that already holds \xC3 distinct from an escaped byte.
TEST(Escape, ShowsWhatShowsAsItselfAndEscapesTheRest) {
    for (const Shown &c : kShown) {
        EXPECT_EQ(printable(c.bytes.data(), c.bytes.size(), true), c.inUtf8) << c.what;
        EXPECT_EQ(printable(c.bytes.data(), c.bytes.size(), false), c.inOther) << c.what;
    }
}

// An empty name needs quotes to be seen at all. The long name is 30 + 3 + 40 = 73 bytes, counted
// before escaping; the override at bytes 30 to 32 falls between the 28 bytes kept at either end,
// so no escape appears.
TEST(Escape, NamesInMessagesAndReports) {
    EXPECT_EQ(quotedName("", true), "''");
    EXPECT_EQ(quotedName("dir\xe2\x80\xae", true), "dir\\xE2\\x80\\xAE");
    const std::string name = std::string(30, 'a') + "\xe2\x80\xae" + std::string(40, 'b');
    EXPECT_EQ(printableName(name.data(), name.size(), true),
              std::string(28, 'a') + "..." + std::string(28, 'b') + " (73 bytes)");
}

// The json field is the whole value expected, with its surrounding quotes, or an object where the
// bytes are not UTF-8.
struct InJson {
    const char *what;
    std::string bytes;
    std::string json;
};

// The surrogate row is U+E0001: less 0x10000 it is 0xD0001, whose upper ten bits, 0x340, give
// 0xDB40 and lower ten bits, 1, give 0xDC01.
const InJson kInJson[] = {
    {"quote, backslash and controls", "a\"b\\c\x01\x7f", "\"a\\\"b\\\\c\\u0001\\u007f\""},
    {"letters as they are", "caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
    {"C1 control and no-break space", "\xc2\x85\xc2\xa0", "\"\\u0085\\u00a0\""},
    {"separators and bidirectional controls", "\xe2\x80\xa8\xe2\x80\xa9x\xe2\x80\xae",
     "\"\\u2028\\u2029x\\u202e\""},
    {"beyond the first plane as a surrogate pair", "\xf3\xa0\x80\x81", "\"\\udb40\\udc01\""},
    {"not UTF-8, in hex", "\xff\xfe" "a", "{\"utf8\": false, \"hex\": \"fffe61\"}"},
};

// Bytes that are not UTF-8 turn the whole value into hex: FF FE followed by a plain letter gives
// fffe61, with the letter included as 61.
TEST(Escape, JsonKeepsTheTextAndEscapesWhatDoesNotShow) {
    for (const InJson &c : kInJson) EXPECT_EQ(jsonBytes(c.bytes.data(), c.bytes.size()), c.json) << c.what;
}

// Every stretch of characters escaped where the terminal shows UTF-8, by
// Unicode 15's categories: the C1 controls (Cc), the format characters
// (Cf), the spaces but U+0020 (Zs) and the separators (Zl, Zp), merged
// where they adjoin.  Each is tried at both ends, and so is each of its
// neighbours outside, which shows as itself.
const struct {
    // Both ends are inclusive, and a lone character has first equal to last. Stretches that adjoin
    // must stay merged: with 0x0080 to 0x009F and 0x00A0 as two rows, 0x00A0 would be tried as an
    // outside neighbour and fail.
    char32_t first, last;
} kEscapedStretches[] = {
    {0x0080, 0x00A0}, {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD},
    {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x1680, 0x1680}, {0x180E, 0x180E},
    {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F}, {0x3000, 0x3000},
    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

TEST(Escape, EveryStretchOfCharactersThatDoNotShowIsEscapedToItsEnds) {
    for (const auto &stretch : kEscapedStretches) {
        for (const char32_t inside : {stretch.first, stretch.last}) {
            const std::string bytes = utf8(inside);
            // Only the start of the output is checked; full escapes are spelled out in kShown.
            EXPECT_EQ(printable(bytes.data(), bytes.size(), true).substr(0, 2), "\\x") << std::hex << inside;
        }
        for (const char32_t outside : {stretch.first - 1, stretch.last + 1}) {
            const std::string bytes = utf8(outside);
            // Only 0x7F, just below the first stretch, is skipped here: it is DEL, which is
            // escaped itself.
            if (outside < 0x80) continue;
            EXPECT_EQ(printable(bytes.data(), bytes.size(), true), bytes) << std::hex << outside;
        }
    }
}

// The names of `keys` listed together with `cut`, by key.
std::vector<std::string> namesOf(const std::vector<std::string> &keys, NameCut cut, bool utf8Text = false) {
    const std::vector<std::string_view> views(keys.begin(), keys.end());
    // All keys go in before any name is asked for, because what is shown of one depends on how the
    // others differ from it.
    const ListedNames names(views, utf8Text, cut);
    std::vector<std::string> out;
    for (const std::string &key : keys) out.push_back(names.of(key));
    return out;
}

// Long keys here keep 28 bytes at each end and close with their raw length. Those of equal length
// also show each place where they differ, with four bytes on either side: _10_, _11_ and _21_
// differ at bytes 81 and 82, counted from 0, so bytes 77 to 86, xxx_10_yyy, are shown.
TEST(ListedNames, LongKeysThatShowAlikeShowWhereTheyDiffer) {
    const std::string x(80, 'x'), y(40, 'y');
    // In the last row the stretches to show are bytes 0 to 27, 26 to 34 and 37 to 64. The two
    // bytes left between them are expected in full, not as three dots, so the whole key appears.
    const struct {
        const char *what;
        std::vector<std::string> keys;
        // Holds the expected name of each key at the same index, given all the keys of the row
        // together.
        std::vector<std::string> names;
    } cases[] = {
        {"short keys whole, quoted where they hold a space or a quote",
         {"ab", "a b", "it's", ""},
         {"ab", "'a b'", "'it\\x27s'", "''"}},
        {"long keys of other lengths keep their ends alone",
         {x + "_1_" + y, x + "_12_" + y},
         {std::string(28, 'x') + "..." + std::string(28, 'y') + " (123 bytes)",
          std::string(28, 'x') + "..." + std::string(28, 'y') + " (124 bytes)"}},
        {"keys of one length, head and tail show the bytes around where they differ",
         {x + "_10_" + y, x + "_11_" + y, x + "_21_" + y},
         {std::string(28, 'x') + "...xxx_10_yyy..." + std::string(28, 'y') + " (124 bytes)",
          std::string(28, 'x') + "...xxx_11_yyy..." + std::string(28, 'y') + " (124 bytes)",
          std::string(28, 'x') + "...xxx_21_yyy..." + std::string(28, 'y') + " (124 bytes)"}},
        {"places apart show apart, and the same places for every key",
         {x + "a" + x + "a" + y, x + "b" + x + "a" + y, x + "a" + x + "b" + y},
         {std::string(28, 'x') + "...xxxxaxxxx...xxxxayyyy..." + std::string(28, 'y') + " (202 bytes)",
          std::string(28, 'x') + "...xxxxbxxxx...xxxxayyyy..." + std::string(28, 'y') + " (202 bytes)",
          std::string(28, 'x') + "...xxxxaxxxx...xxxxbyyyy..." + std::string(28, 'y') + " (202 bytes)"}},
        {"a place next to an end joins it",
         {std::string(28, 'h') + "a" + std::string(40, 'z') + std::string(28, 't'),
          std::string(28, 'h') + "b" + std::string(40, 'z') + std::string(28, 't')},
         {std::string(28, 'h') + "azzzz..." + std::string(28, 't') + " (97 bytes)",
          std::string(28, 'h') + "bzzzz..." + std::string(28, 't') + " (97 bytes)"}},
        {"stretches that take in all of a long key still end in its length",
         {std::string(30, 'h') + "a" + std::string(6, 'm') + std::string(28, 't'),
          std::string(30, 'h') + "b" + std::string(6, 'm') + std::string(28, 't')},
         {std::string(30, 'h') + "a" + std::string(6, 'm') + std::string(28, 't') + " (65 bytes)",
          std::string(30, 'h') + "b" + std::string(6, 'm') + std::string(28, 't') + " (65 bytes)"}},
    };
    for (const auto &c : cases) EXPECT_EQ(namesOf(c.keys, kReportCut), c.names) << c.what;
}

// The numbered keys are 123 to 126 bytes long, so length separates them only by digit count; among
// keys of one length, the bytes around the differing digits must do it.
TEST(ListedNames, NoTwoKeysShowAlike) {
    // The report's case of 3,000 keys that differ in a number between long
    // runs of one byte; and keys of two-byte characters that differ in an
    // ASCII letter, whose stretch starts inside a character, and so takes
    // it whole.
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i)
        keys.push_back(std::string(80, 'x') + "_" + std::to_string(i) + "_" + std::string(40, 'y'));
    std::string accents;
    for (int i = 0; i < 20; ++i) accents += "\xC3\xA9";
    for (const char *letter : {"za", "zb"}) keys.push_back(accents + letter + accents);
    for (const NameCut cut : {kReportCut, kPictureCut}) {
        for (const bool utf8Text : {false, true}) {
            const std::vector<std::string> names = namesOf(keys, cut, utf8Text);
            // A set drops repeats, so its size equals the number of keys only if no two names are
            // the same.
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), keys.size()) << cut.longName;
        }
    }
    // Index 3000 is the first accented key, after the numbered ones. Its letters differ at byte
    // 41, so four bytes of context would begin at byte 37, the second half of a character; the
    // stretch starts at 36 instead and shows two whole characters, then za. This cut keeps 12
    // bytes at each end, and the length is 40 + 2 + 40 = 82.
    const std::vector<std::string> names = namesOf(keys, kPictureCut, true);
    EXPECT_EQ(names[3000], accents.substr(0, 12) + "..." + accents.substr(0, 4) + "za" + accents.substr(0, 4) + "..." +
                               accents.substr(0, 12) + " (82 bytes)");
}

}  // namespace
