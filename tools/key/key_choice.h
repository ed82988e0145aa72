// SPDX-License-Identifier: MIT
// key_choice.h - which part of a line is its key (-f, -F, -i), the same in
// every mode: the whole line, or some of its fields, with the case of
// ASCII letters folded or not.
//
// Fields are split as awk and cut split them.  With one delimiter byte
// (-F C, a TAB by default) every C ends a field: "a::b" has the fields a,
// an empty one and b, a C at either end makes an empty first or last
// field, and a line without C is its field 1.  With -F ' ' the fields are
// the runs of bytes other than space, TAB and LF, as with awk's default:
// blanks at either end start or end no field, and an empty line has none.
// The key is the chosen fields that the line has, in the line's order,
// joined by the delimiter (a space for -F ' '), as cut prints them; a line
// with none of them has the empty key, as awk's $N of a missing field.
// Where those bytes lie together in the line (one field, or fields next to
// each other) the key is found in place; otherwise it is built.
#ifndef ZEL_TOOLS_KEY_CHOICE_H
#define ZEL_TOOLS_KEY_CHOICE_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "key/word_hash.h"

// Fields `first` to `last`, counted from 1.
struct FieldRange {
    static constexpr unsigned kToTheEnd = UINT_MAX;  // `last` of "N-"
    unsigned first, last;
};

struct KeyChoice {
    // The fields of the key, in increasing order, no two ranges overlapping
    // or touching (1,3-4,7-); none keys on the whole line.
    std::vector<FieldRange> fields;
    char delimiter = '\t';  // ends a field, and joins the chosen ones
    bool blanks = false;    // -F ' ': fields are runs of non-blanks; delimiter is then ' '
    bool foldCase = false;  // keys compare with ASCII letters folded to lower case

    // Whether the key is the line itself, as read.
    bool wholeLine() const { return fields.empty() && !foldCase; }
    // Whether it is one field: the common -f N, found by the short path.
    bool oneField() const { return fields.size() == 1 && fields[0].first == fields[0].last; }
};

// Where a line's key is.
struct KeyPlace {
    size_t offset;  // where it starts in the line, unless built
    size_t length;
    bool built;     // written out, its bytes not together in the line
};

// Whether `c` ends a field of -F ' '.
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The first `byte` at or after `from` in the `length` bytes at `line`, or
// `length` when there is none.  With `padded`, the line is read 8 bytes at
// a time, up to 7 bytes past its end: the caller's buffer has them
// readable and defined (the reader's lines have 8 bytes past any byte,
// input/line_reader.h).  Text fields are short, and a search call for each
// would cost more than the field.  Never fails.
inline size_t findByte(const char *line, size_t from, size_t length, char byte, bool padded) {
    constexpr size_t kWordSearch = 32;  // past this, memchr's own wide loop
    if (!padded || length - from > kWordSearch) {
        const void *found = std::memchr(line + from, byte, length - from);
        return found != nullptr ? static_cast<size_t>(static_cast<const char *>(found) - line) : length;
    }
    constexpr uint64_t kEachByte = 0x0101010101010101u;
    const uint64_t pattern = kEachByte * static_cast<unsigned char>(byte);
    for (size_t at = from; at < length; at += 8) {
        uint64_t word;
        std::memcpy(&word, line + at, sizeof word);
        word = word_hash::firstByteLowest(word) ^ pattern;
        // The lowest byte flagged is the first that matched: a borrow
        // flags only bytes above a match.
        const uint64_t flagged = (word - kEachByte) & ~word & (kEachByte * 0x80);
        if (flagged != 0) {
#if defined(__GNUC__) || defined(__clang__)
            const size_t found = at + static_cast<size_t>(__builtin_ctzll(flagged)) / 8;
#else
            size_t found = at;
            for (uint64_t bits = flagged; (bits & 0x80) == 0; bits >>= 8) ++found;
#endif
            return found < length ? found : length;
        }
    }
    return length;
}

// Field `field` (from 1) of the `length` bytes at `line`, or the empty key
// at the line's end when it has fewer fields; `padded` as for findByte.
// Never fails.
inline KeyPlace fieldOf(const char *line, size_t length, unsigned field, char delimiter, bool blanks,
                        bool padded = false) {
    if (blanks) {
        size_t at = 0;
        for (unsigned f = 1;; ++f) {
            while (at < length && isBlank(line[at])) ++at;
            if (at == length) return {length, 0, false};
            size_t end = at;
            while (end < length && !isBlank(line[end])) ++end;
            if (f == field) return {at, end - at, false};
            at = end;
        }
    }
    size_t start = 0;
    for (unsigned f = 1; f < field; ++f) {
        const size_t found = findByte(line, start, length, delimiter, padded);
        if (found == length) return {length, 0, false};
        start = found + 1;
    }
    return {start, findByte(line, start, length, delimiter, padded) - start, false};
}

// The key of the `length` bytes at `line` as `choice` picks it, its case
// as read: where it lies in the line, or, when its bytes are not together
// there, written to `out`, which has room for `length` bytes and may be
// `line` itself (the key is then written over the line's start, which
// only ever moves bytes towards it).  With `out` null a built key's length
// is found and nothing written, for a caller that makes room for it after.
// Never fails.
KeyPlace placeKey(const KeyChoice &choice, const char *line, size_t length, char *out);

// The fold of -i, the one every key it compares goes through: each byte
// of the word that is an ASCII capital letter, 'A' to 'Z', made its small
// letter; every other byte as it is.  Bytewise, so the same in any byte
// order: per byte, its low 7 bits plus 0x80 - 'A' reach bit 7 from 'A' on,
// plus 0x80 - 'Z' - 1 from past 'Z' on, and neither carries into the next
// byte; an ASCII byte between the two gets 0x20, the step from 'A' to 'a'.
inline uint64_t foldedWord(uint64_t word) {
    constexpr uint64_t kEachByte = 0x0101010101010101u;
    const uint64_t low7 = word & (kEachByte * 0x7F);
    const uint64_t fromA = low7 + kEachByte * (0x80 - 'A');
    const uint64_t pastZ = low7 + kEachByte * (0x80 - 'Z' - 1);
    const uint64_t capital = fromA & ~pastZ & ~word & (kEachByte * 0x80);
    return word | capital >> 2;
}

// One byte through foldedWord.
inline char foldedAscii(char c) {
    return static_cast<char>(foldedWord(static_cast<unsigned char>(c)));
}

// The `length` bytes at `from` folded into `to`, which may be `from`.
inline void foldAscii(char *to, const char *from, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, from + i, sizeof word);
        word = foldedWord(word);
        std::memcpy(to + i, &word, sizeof word);
    }
    for (; i < length; ++i) to[i] = foldedAscii(from[i]);
}

// Whether folding the `length` bytes at `bytes` would change any: whether
// they hold an ASCII capital letter.
inline bool foldChanges(const char *bytes, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (foldedWord(word) != word) return true;
    }
    for (; i < length; ++i)
        if (foldedAscii(bytes[i]) != bytes[i]) return true;
    return false;
}

// The fields as cut's list: "1,3-4,7-".  Throws std::bad_alloc.
std::string fieldList(const std::vector<FieldRange> &fields);

// The delimiter as -F takes it back: printable ASCII as itself, a
// backslash and a TAB as awk's \\ and \t, any other byte in octal (\033).
std::string delimiterText(char delimiter);

// The key for a line of the report: "the whole line", "field 7 of fields
// split at ':'", ..., and whether case is folded.  Throws std::bad_alloc.
std::string keyDescription(const KeyChoice &choice);

// The key as a JSON object: {"fields": "1,3" or null, "delimiter": ":" or
// null, "ignoreCase": false}; the delimiter " " is -F ' ', runs of blanks.
// Throws std::bad_alloc.
std::string keyJson(const KeyChoice &choice);

#endif
