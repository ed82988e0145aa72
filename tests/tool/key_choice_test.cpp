// SPDX-License-Identifier: MIT
// Tests of the key a line has under -f, -F and -i: the fields found in
// place or built, against the plain model (key_model.h), and the one fold.
#include "key/key_choice.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "key_model.h"

namespace {

// The byte model of the fold: 'A' to 'Z' become 'a' to 'z'.
char modelFold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

TEST(Fold, EveryByteAtEveryPlaceOfAWord) {
    std::mt19937 random(5);
    for (int byte = 0; byte < 256; ++byte) {
        EXPECT_EQ(foldedAscii(static_cast<char>(byte)), modelFold(static_cast<char>(byte))) << byte;
        for (size_t at = 0; at < 8; ++at) {
            char bytes[8], want[8];
            for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>(random());
            bytes[at] = static_cast<char>(byte);
            for (size_t i = 0; i < 8; ++i) want[i] = modelFold(bytes[i]);
            uint64_t word, folded;
            std::memcpy(&word, bytes, 8);
            folded = foldedWord(word);
            ASSERT_EQ(std::memcmp(&folded, want, 8), 0) << byte << " at " << at;
        }
    }
    // Whole words and their tails, in place and not.
    for (size_t length = 0; length <= 20; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += "@AZ[`az{\xc1\xda"[i % 10];
        std::string want = text, out(length, '?');
        for (char &c : want) c = modelFold(c);
        EXPECT_EQ(foldChanges(text.data(), length), want != text) << length;
        foldAscii(&out[0], text.data(), length);
        EXPECT_EQ(out, want) << length;
        foldAscii(&text[0], text.data(), length);
        EXPECT_EQ(text, want) << length;
    }
}

KeyChoice choice(std::vector<FieldRange> fields, char delimiter = ':', bool fold = false) {
    KeyChoice c;
    c.fields = std::move(fields);
    c.delimiter = delimiter;
    c.blanks = delimiter == ' ';
    c.foldCase = fold;
    return c;
}

// The key placeKey finds, as read: in place, or built into `out`; the
// same built over the line itself; and the same place, only measured,
// without room.
std::string placed(const KeyChoice &c, const std::string &line, bool &built) {
    std::string out(line.size() + 1, '?');
    const KeyPlace place = placeKey(c, line.data(), line.size(), &out[0]);
    built = place.built;
    const KeyPlace measured = placeKey(c, line.data(), line.size(), nullptr);
    EXPECT_TRUE(measured.offset == place.offset && measured.length == place.length && measured.built == place.built)
        << line;
    const std::string key = place.built ? out.substr(0, place.length) : line.substr(place.offset, place.length);
    std::string over = line;
    const KeyPlace again = placeKey(c, over.data(), over.size(), &over[0]);
    EXPECT_EQ(again.built ? over.substr(0, again.length) : line.substr(again.offset, again.length), key) << line;
    return key;
}

struct Case {
    KeyChoice choice;
    std::string line, key;
    bool built;
};

constexpr unsigned kEnd = FieldRange::kToTheEnd;

TEST(KeyChoice, FieldsAsAwkAndCutSplitThem) {
    const Case cases[] = {
        // One delimiter byte: empty fields, either end, a missing field.
        {choice({{2, 2}}), "a::b", "", false},
        {choice({{3, 3}}), "a::b", "b", false},
        {choice({{1, 1}}), ":a", "", false},
        {choice({{2, 2}}), "a:", "", false},
        {choice({{3, 3}}), "a:b", "", false},
        {choice({{1, 1}}), "abc", "abc", false},
        {choice({{1, 1}}), "", "", false},
        // Lists: fields the line has, joined; next to each other in place.
        {choice({{1, 1}, {3, 3}}), "a:b:c:d", "a:c", true},
        {choice({{1, 1}, {3, 3}}), "a:b", "a", false},
        {choice({{1, 1}, {3, 3}}), "a:b:", "a:", true},
        {choice({{2, 3}}), "a:b:c:d", "b:c", false},
        {choice({{3, kEnd}}), "a:b:c:d", "c:d", false},
        {choice({{2, 2}, {4, kEnd}}), "a:b:c:d:e", "b:d:e", true},
        {choice({{5, kEnd}}), "a:b", "", false},
        // awk's default: runs of blanks, none at either end.
        {choice({{1, 1}}, ' '), "  a \t b ", "a", false},
        {choice({{2, 2}}, ' '), "  a \t b ", "b", false},
        {choice({{3, 3}}, ' '), "  a \t b ", "", false},
        {choice({{1, 2}}, ' '), "a b c", "a b", false},
        {choice({{1, 2}}, ' '), "a\tb c", "a b", true},
        {choice({{1, 2}}, ' '), "a  b", "a b", true},
        {choice({{1, kEnd}}, ' '), " \t ", "", false},
        // The whole line, whatever it holds.
        {choice({}), "a:b", "a:b", false},
    };
    for (const Case &c : cases) {
        bool built = false;
        EXPECT_EQ(placed(c.choice, c.line, built), c.key) << c.line << " " << fieldList(c.choice.fields);
        EXPECT_EQ(built, c.built) << c.line << " " << fieldList(c.choice.fields);
        EXPECT_EQ(key_model::key(c.line, c.choice), c.key) << "the model: " << c.line;
    }
}

// Random lines of fields, blanks and letters under random lists, against
// the model; and one field found a word at a time in a padded buffer,
// whose bytes past the line hold delimiters too, against memchr's.
TEST(KeyChoice, AgreesWithThePlainModel) {
    std::mt19937 random(11);
    const char alphabet[] = "ab:\t \n:x";
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        const size_t length = random() % (round % 10 == 0 ? 90 : 14);
        for (size_t i = 0; i < length; ++i) line += alphabet[random() % 8];
        const char delimiter = ":\t "[random() % 3];
        std::vector<FieldRange> ranges;
        for (unsigned field = 1 + random() % 3; field < 9; field += 1 + random() % 3) {
            const unsigned last = random() % 4 == 0 ? kEnd : field + random() % 2;
            ranges.push_back({field, last});
            if (last == kEnd) break;
            field = last + 1;
        }
        if (round % 3 == 0) {
            const unsigned field = 1 + random() % 4;
            ranges = {{field, field}};  // -f N, found by the short path
        }
        const KeyChoice c = choice(ranges, delimiter);
        bool built = false;
        ASSERT_EQ(placed(c, line, built), key_model::key(line, c))
            << "[" << line << "] -F '" << delimiter << "' -f " << fieldList(ranges);
        if (c.oneField() && !c.blanks) {
            // The bytes past the line, as the next lines are, hold delimiters too.
            std::string padded = line;
            for (size_t i = 0; i < 40; ++i) padded += alphabet[random() % 8];
            const KeyPlace word = fieldOf(padded.data(), line.size(), ranges[0].first, delimiter, false, true);
            const KeyPlace plain = fieldOf(line.data(), line.size(), ranges[0].first, delimiter, false);
            ASSERT_EQ(word.offset, plain.offset) << line;
            ASSERT_EQ(word.length, plain.length) << line;
        }
    }
}

TEST(KeyChoice, DescribedForTheReport) {
    EXPECT_EQ(keyDescription(choice({})), "the whole line");
    EXPECT_EQ(keyDescription(choice({}, ':', true)), "the whole line, ASCII case folded");
    EXPECT_EQ(keyDescription(choice({{7, 7}})), "field 7 of the line split at ':'");
    EXPECT_EQ(keyDescription(choice({{1, 1}, {3, 5}, {7, kEnd}}, '\t')), "fields 1,3-5,7- of the line split at '\\t'");
    EXPECT_EQ(keyDescription(choice({{2, 2}}, ' ', true)),
              "field 2 of the line split at runs of blanks, ASCII case folded");
    EXPECT_EQ(keyDescription(choice({{1, 1}}, '\\')), "field 1 of the line split at '\\\\'");
    EXPECT_EQ(keyDescription(choice({{1, 1}}, '\x1b')), "field 1 of the line split at '\\033'");
    EXPECT_EQ(keyJson(choice({})), "{\"fields\": null, \"delimiter\": null, \"ignoreCase\": false}");
    EXPECT_EQ(keyJson(choice({{1, 2}, {4, kEnd}}, '\t', true)),
              "{\"fields\": \"1-2,4-\", \"delimiter\": \"\\u0009\", \"ignoreCase\": true}");
}

}  // namespace
