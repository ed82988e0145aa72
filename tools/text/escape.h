// SPDX-License-Identifier: MIT
// escape.h - keys and file names made safe to show: on a terminal, in a
// message and in JSON.  Keys and file names are any bytes but NUL; both
// take the same forms everywhere.
#ifndef ZEL_TOOLS_ESCAPE_H
#define ZEL_TOOLS_ESCAPE_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The length of the well-formed UTF-8 sequence at `p` (no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0 when the bytes before `end`
// do not start one.  ASCII counts as a sequence of 1.
size_t utf8SequenceLength(const unsigned char *p, const unsigned char *end);

// Whether the `length` bytes at `bytes` are well-formed UTF-8.
bool isValidUtf8(const char *bytes, size_t length);

// Bytes for a terminal: printable ASCII as is, every other byte as \xNN
// (the backslash too, so the form cannot be mistaken).  With `utf8Text`,
// a well-formed UTF-8 character above U+007F is shown as itself, except
// those that do not show as themselves: C1 controls, format characters
// (zero-width and bidirectional marks among them), spaces other than
// U+0020, and the line and paragraph separators.  Those and broken
// sequences stay escaped, in every locale.  Never fails but for
// std::bad_alloc.
std::string printable(const char *bytes, size_t length, bool utf8Text);

// How a long key or name is cut: one longer than `longName` bytes shows
// as printable() of its first and last `atEachEnd` bytes around "...",
// then its length as " (N bytes)".  The text report cuts at 64 and 28,
// the picture, whose lines are narrower, at 32 and 12.
struct NameCut {
    size_t longName, atEachEnd;
};
constexpr NameCut kReportCut{64, 28}, kPictureCut{32, 12};
// A cut name reads back as both ends, "...", and " (N bytes)" of at least
// 11 bytes: more than a whole key, which ListedNames relies on.
static_assert(2 * kReportCut.atEachEnd + 3 + 11 > kReportCut.longName, "a cut name is longer than a whole key");
static_assert(2 * kPictureCut.atEachEnd + 3 + 11 > kPictureCut.longName, "a cut name is longer than a whole key");
static_assert(2 * kReportCut.atEachEnd <= kReportCut.longName && 2 * kPictureCut.atEachEnd <= kPictureCut.longName,
              "the two ends of a cut key do not overlap");

// A key or file name for a report line: printable(), cut as kReportCut
// says.  Throws std::bad_alloc.
std::string printableName(const char *bytes, size_t length, bool utf8Text);

// A key or file name in a list, where spaces separate the items:
// printableName(), in single quotes when it is empty or holds a space or a
// quote, so that spaces only separate the items; a quote inside is \x27
// (a backslash is always \x5C).  Throws std::bad_alloc.
std::string listedName(const char *bytes, size_t length, bool utf8Text);

// The names of keys listed together, as listedName() shows them but cut
// as `cut` says, where no two different keys show alike.  Long keys that
// would show alike (the same length, head and tail) also show, between
// their ends, the bytes around each place where they differ, each stretch
// between "..." marks: the same stretches for all of them, so that their
// names differ where their bytes do.
//
// No other two names meet: printable() can be read back byte by byte, so
// a name gives back its key's shown bytes with the "..." and " (N bytes)"
// between them.  A key longer than `longName` bytes always ends in its
// length, even where its stretches take in all of it, so its name gives
// back more than `longName` bytes and is no shorter key's; two such names
// that give back the same bytes end in the same length (the last " ("
// starts it) and begin and end with the same ends, so their keys are of
// one group, told apart as above.  Quotes change none of this: a name
// starts with a quote only when quoted, and \x27 inside reads back as one.
// Throws std::bad_alloc.
class ListedNames {
public:
    ListedNames(const std::vector<std::string_view> &keys, bool utf8Text, NameCut cut);
    // The name of `key`, one of those given.
    const std::string &of(std::string_view key) const { return names_.at(key); }

private:
    std::map<std::string_view, std::string> names_;
};

// A file name in a message: printable(), and '' for the empty name.
std::string quotedName(const std::string &name, bool utf8Text);

// A JSON string of text known to be valid UTF-8.  Controls, and the
// characters printable() escapes even where the terminal shows UTF-8, are
// written as \uXXXX: the JSON shows safely on a terminal and still parses
// to the same text.  Throws std::bad_alloc.
std::string jsonString(const char *text, size_t length);

// Bytes as a JSON value: a string of the same text when they are valid
// UTF-8, else {"utf8": false, "hex": "..."} with the bytes in hex.
// Throws std::bad_alloc.
std::string jsonBytes(const char *bytes, size_t length);

// jsonBytes() handed to `write` in pieces of a few KiB as it is made, so
// that a long key is never held whole in its escaped form (a line of any
// length may be a key).  Throws what `write` throws, and std::bad_alloc.
using WritePiece = std::function<void(const char *bytes, size_t length)>;
void writeJsonBytes(const char *bytes, size_t length, const WritePiece &write);

#endif
