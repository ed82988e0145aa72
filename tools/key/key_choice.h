// SPDX-License-Identifier: MIT
// key_choice.h - which part of a line is its key: the whole line, or one
// field of it (--field, --delimiter), with the case of ASCII letters
// folded or not (--ignore-case).  The counting modes key on it; the line
// printed for a key is still the first whole line that held it.
#ifndef ZEL_TOOLS_KEY_CHOICE_H
#define ZEL_TOOLS_KEY_CHOICE_H

#include <cstddef>
#include <cstring>

struct KeyChoice {
    unsigned field = 0;      // from 1; 0 keys on the whole line
    char delimiter = '\t';   // what ends a field
    bool foldCase = false;   // keys compare with ASCII letters folded to lower case

    // Whether the key is the line itself, as read.
    bool wholeLine() const { return field == 0 && !foldCase; }
};

// Where a key lies in its line.
struct KeySpan {
    size_t offset;
    size_t length;
};

// Field `field` of the `length` bytes at `line`, fields split at
// `delimiter`; 0 is the whole line.  A line with fewer fields has the empty
// key at its end, as awk's $N.  Never fails.
inline KeySpan fieldOf(const char *line, size_t length, unsigned field, char delimiter) {
    size_t start = 0;
    for (unsigned f = 1; f < field; ++f) {
        const void *found = std::memchr(line + start, delimiter, length - start);
        if (found == nullptr) return {length, 0};
        start = static_cast<size_t>(static_cast<const char *>(found) - line) + 1;
    }
    const void *end = field == 0 ? nullptr : std::memchr(line + start, delimiter, length - start);
    return {start, (end != nullptr ? static_cast<size_t>(static_cast<const char *>(end) - line) : length) - start};
}

// An ASCII letter folded to lower case; any other byte as it is.
inline char foldedAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

#endif
