// SPDX-License-Identifier: MIT
// escape.cpp - see escape.h.
#include "text/escape.h"

#include <cstdio>
#include <cstring>

namespace {

void appendEscaped(std::string &out, const char *format, unsigned value) {
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}

// Bytes of a long name shown before and after the "...".
constexpr size_t kShownAtEachEnd = 28;

// Characters that are escaped even where the terminal shows UTF-8, because
// they do not show as themselves: the C1 controls (Cc), the spaces other
// than U+0020 (Zs), which look like it, the line and paragraph separators
// (Zl, Zp), and the format characters (Cf), which are invisible or, as the
// bidirectional controls do, reorder the text around them: a name holding
// U+202E would show its end reversed.  Ranges of code points, inclusive,
// in ascending order.
struct CodePointRange {
    char32_t first, last;
};
constexpr CodePointRange kNotShown[] = {
    {0x0080, 0x00A0}, {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F}, {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F},   {0x3000, 0x3000},
    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool notShown(char32_t codePoint) {
    for (const CodePointRange &range : kNotShown) {
        if (codePoint < range.first) return false;
        if (codePoint <= range.last) return true;
    }
    return false;
}

// The code point of the well-formed sequence of `length` bytes at `p`.
char32_t codePointOf(const unsigned char *p, size_t length) {
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t codePoint = p[0] & kLeadBits[length];
    for (size_t i = 1; i < length; ++i) codePoint = codePoint << 6 | (p[i] & 0x3F);
    return codePoint;
}

}  // namespace

size_t utf8SequenceLength(const unsigned char *p, const unsigned char *end) {
    const unsigned char c = *p;
    if (c < 0x80) return 1;
    size_t more;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2;
        if (c == 0xE0) low = 0xA0;   // no overlong forms
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - p - 1) < more || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i <= more; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return more + 1;
}

bool isValidUtf8(const char *bytes, size_t length) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const auto *const end = p + length;
    while (p < end) {
        const size_t n = utf8SequenceLength(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

std::string printable(const char *bytes, size_t length, bool utf8Text) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const auto *const end = p + length;
    std::string out;
    while (p < end) {
        const unsigned char c = *p;
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
            ++p;
            continue;
        }
        // A character not shown has each of its bytes escaped: after the
        // first, the rest no longer start a sequence.
        const size_t n = utf8Text && c >= 0x80 ? utf8SequenceLength(p, end) : 0;
        if (n > 1 && !notShown(codePointOf(p, n))) {
            out.append(reinterpret_cast<const char *>(p), n);
            p += n;
        } else {
            appendEscaped(out, "\\x%02X", c);
            ++p;
        }
    }
    return out;
}

std::string printableName(const char *bytes, size_t length, bool utf8Text) {
    if (length <= kLongName) return printable(bytes, length, utf8Text);
    return printable(bytes, kShownAtEachEnd, utf8Text) + "..." +
           printable(bytes + length - kShownAtEachEnd, kShownAtEachEnd, utf8Text) + " (" + std::to_string(length) +
           " bytes)";
}

std::string listedName(const char *bytes, size_t length, bool utf8Text) {
    std::string shown = printableName(bytes, length, utf8Text);
    if (length != 0 && std::memchr(bytes, ' ', length) == nullptr && std::memchr(bytes, '\'', length) == nullptr)
        return shown;
    std::string quoted = "'";
    for (const char c : shown) quoted += c == '\'' ? std::string("\\x27") : std::string(1, c);
    return quoted + "'";
}

std::string listedKey(const char *key, bool utf8Text) { return listedName(key, std::strlen(key), utf8Text); }

std::string quotedName(const std::string &name, bool utf8Text) {
    return name.empty() ? "''" : printable(name.data(), name.size(), utf8Text);
}

std::string jsonString(const char *text, size_t length) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *const end = p + length;
    std::string out = "\"";
    while (p < end) {
        const unsigned char c = *p;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++p;
            continue;
        }
        // A byte that starts no sequence is outside this function's
        // contract; it is read as the code point of its value, so that the
        // loop still ends and the output is still JSON.
        const size_t n = utf8SequenceLength(p, end);
        const char32_t codePoint = n == 0 ? c : codePointOf(p, n);
        if (n != 0 && codePoint >= 0x20 && codePoint != 0x7F && !notShown(codePoint)) {
            out.append(reinterpret_cast<const char *>(p), n);
        } else if (codePoint < 0x10000) {
            appendEscaped(out, "\\u%04x", codePoint);
        } else {
            // Beyond the first plane, JSON escapes a surrogate pair.
            appendEscaped(out, "\\u%04x", 0xD800 + ((codePoint - 0x10000) >> 10));
            appendEscaped(out, "\\u%04x", 0xDC00 + (codePoint & 0x3FF));
        }
        p += n == 0 ? 1 : n;
    }
    return out + "\"";
}

std::string jsonBytes(const char *bytes, size_t length) {
    if (isValidUtf8(bytes, length)) return jsonString(bytes, length);
    std::string out = "{\"utf8\": false, \"hex\": \"";
    for (size_t i = 0; i < length; ++i) appendEscaped(out, "%02x", static_cast<unsigned char>(bytes[i]));
    return out + "\"}";
}
