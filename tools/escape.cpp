// SPDX-License-Identifier: MIT
// escape.cpp - see escape.h.
#include "escape.h"

#include <cstdio>

namespace {

// Turns raw bytes into text for messages and for JSON. utf8SequenceLength judges one sequence at a
// time, and both isValidUtf8 and printable step through a buffer by the length it returns, 0
// meaning malformed. printable escapes what it cannot show byte by byte, while jsonBytes tests the
// whole value first and then picks a string or a hex object. No state is kept between calls.
void appendEscapedByte(std::string &out, const char *format, unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, byte);
    out += escaped;
}

// Bytes of a long name shown before and after the "...".
constexpr size_t kShownAtEachEnd = 28;

}  // namespace

// Needs p < end, since the first byte is read unchecked. E2 82 AC gives 3; E0 80 80 gives 0, as 80
// is below A0.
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
    // The length test comes first, so p[1] is not read when the input ends after the lead byte.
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
        // A backslash is escaped too, as \x5C, so a literal \x41 in the input cannot pass for an
        // escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
            ++p;
            continue;
        }
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F.
        const size_t n = utf8Text && c >= 0x80 ? utf8SequenceLength(p, end) : 0;
        if (n > 1 && !(c == 0xC2 && p[1] < 0xA0)) {
            out.append(reinterpret_cast<const char *>(p), n);
            p += n;
        } else {
            // Only one byte is consumed, so decoding resumes at the next: C2 85 comes out as
            // \xC2\x85.
            appendEscapedByte(out, "\\x%02X", c);
            ++p;
        }
    }
    return out;
}

std::string printableName(const char *bytes, size_t length, bool utf8Text) {
    if (length <= kLongName) return printable(bytes, length, utf8Text);
    // The cut counts input bytes and may split a UTF-8 sequence, whose parts then appear as \xNN.
    return printable(bytes, kShownAtEachEnd, utf8Text) + "..." +
           printable(bytes + length - kShownAtEachEnd, kShownAtEachEnd, utf8Text) + " (" + std::to_string(length) +
           " bytes)";
}

std::string quotedName(const std::string &name, bool utf8Text) {
    return name.empty() ? "''" : printable(name.data(), name.size(), utf8Text);
}

std::string jsonString(const char *text, size_t length) {
    std::string out = "\"";
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            appendEscapedByte(out, "\\u%04x", c);
        } else {
            // Bytes from 0x80 up pass unchanged, so the caller must supply valid UTF-8, as
            // jsonBytes does.
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string jsonBytes(const char *bytes, size_t length) {
    if (isValidUtf8(bytes, length)) return jsonString(bytes, length);
    std::string out = "{\"utf8\": false, \"hex\": \"";
    // Two digits for each byte keep the value exact: C3 28 becomes c328.
    for (size_t i = 0; i < length; ++i) appendEscapedByte(out, "%02x", static_cast<unsigned char>(bytes[i]));
    return out + "\"}";
}
