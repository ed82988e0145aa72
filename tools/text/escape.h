// SPDX-License-Identifier: MIT
// escape.h - keys and file names made safe to show: on a terminal, in a
// message and in JSON.  Keys and file names are any bytes but NUL; both
// take the same forms everywhere.
#ifndef ZEL_TOOLS_ESCAPE_H
#define ZEL_TOOLS_ESCAPE_H

#include <cstddef>
#include <string>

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

// A key or file name for a report line: printable(), and a name longer than
// kLongName bytes shown as its head and tail around "...", then its length
// as " (N bytes)".
constexpr size_t kLongName = 64;
std::string printableName(const char *bytes, size_t length, bool utf8Text);

// A key or file name in a list, where spaces separate the items:
// printableName(), in single quotes when it is empty or holds a space or a
// quote, so that spaces only separate the items; a quote inside is \x27
// (a backslash is always \x5C).  Throws std::bad_alloc.
std::string listedName(const char *bytes, size_t length, bool utf8Text);

// A NUL-terminated key in a list, as listedName() shows it.
std::string listedKey(const char *key, bool utf8Text);

// A file name in a message: printable(), and '' for the empty name.
std::string quotedName(const std::string &name, bool utf8Text);

// A JSON string of text known to be valid UTF-8.  Controls, and the
// characters printable() escapes even where the terminal shows UTF-8, are
// written as \uXXXX: the JSON shows safely on a terminal and still parses
// to the same text.
std::string jsonString(const char *text, size_t length);

// Bytes as a JSON value: a string of the same text when they are valid
// UTF-8, else {"utf8": false, "hex": "..."} with the bytes in hex.
std::string jsonBytes(const char *bytes, size_t length);

#endif
