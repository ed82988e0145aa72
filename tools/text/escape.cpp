// SPDX-License-Identifier: MIT
// escape.cpp - see escape.h.
#include "text/escape.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace {

void appendEscaped(std::string &out, const char *format, unsigned value) {
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}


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


// A stretch of a key's bytes that its name shows, [from, to).
struct Span {
    size_t from, to;
};

// The spans of a key of `length` bytes that `cut` shows: all of it, or
// its two ends.
std::vector<Span> endsShown(size_t length, NameCut cut) {
    if (length <= cut.longName) return {{0, length}};
    return {{0, cut.atEachEnd}, {length - cut.atEachEnd, length}};
}

// The spans of `key` shown, "..." between them, and for a key longer than
// `cut` shows whole, its length after them, even where the spans take in
// all of it (see ListedNames).  The spans are in order and apart.
std::string shownSpans(std::string_view key, const std::vector<Span> &spans, bool utf8Text, NameCut cut) {
    std::string out;
    for (const Span &span : spans) {
        if (span.from != 0) out += "...";
        out += printable(key.data() + span.from, span.to - span.from, utf8Text);
    }
    if (key.size() <= cut.longName) return out;
    return out + " (" + std::to_string(key.size()) + " bytes)";
}

// `shown` in single quotes, a quote inside as \x27, when `key` is empty or
// holds a space or a quote.
std::string quotedForList(std::string_view key, const std::string &shown) {
    if (!key.empty() && key.find_first_of(" '") == std::string_view::npos) return shown;
    std::string quoted = "'";
    for (const char c : shown) quoted += c == '\'' ? std::string("\\x27") : std::string(1, c);
    return quoted + "'";
}

// Bytes shown on each side of a place where keys that show alike differ.
constexpr size_t kAroundDifference = 4;
// Spans no further apart than this are shown as one: the bytes between
// take about the room of the "..." that would stand for them.
constexpr size_t kJoinedGap = 3;

// The spans that tell apart keys of one length whose heads and tails, as
// `cut` shows them, are the same.  Sorted, neighbouring keys first differ
// at some place; every two keys differ at one of those places, the first
// where the two differ (the shortest common prefix between them is that of
// a neighbouring pair).  Each place is shown with the bytes around it, to
// whole UTF-8 characters of the first key when `utf8Text`.  The spans are
// the same for every key of the group.
std::vector<Span> spansTellingApart(std::vector<std::string_view> &keys, bool utf8Text, NameCut cut) {
    const size_t length = keys.front().size(), head = cut.atEachEnd, tail = length - cut.atEachEnd;
    std::vector<Span> spans = endsShown(length, cut);
    std::sort(keys.begin(), keys.end());
    const std::string_view first = keys.front();
    const auto continues = [&first, utf8Text](size_t at) {
        return utf8Text && (static_cast<unsigned char>(first[at]) & 0xC0) == 0x80;
    };
    for (size_t k = 1; k < keys.size(); ++k) {
        const auto differ = std::mismatch(keys[k - 1].begin(), keys[k - 1].end(), keys[k].begin());
        const auto at = static_cast<size_t>(differ.first - keys[k - 1].begin());
        size_t from = std::max(head, at - std::min(at, kAroundDifference));
        size_t to = std::min(tail, at + 1 + kAroundDifference);
        while (from > head && continues(from)) --from;
        while (to < tail && continues(to)) ++to;
        spans.push_back({from, to});
    }
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.from < b.from; });
    std::vector<Span> joined;
    for (const Span &span : spans) {
        if (!joined.empty() && span.from <= joined.back().to + kJoinedGap)
            joined.back().to = std::max(joined.back().to, span.to);
        else
            joined.push_back(span);
    }
    return joined;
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
    return shownSpans({bytes, length}, endsShown(length, kReportCut), utf8Text, kReportCut);
}

std::string listedName(const char *bytes, size_t length, bool utf8Text) {
    return quotedForList({bytes, length}, printableName(bytes, length, utf8Text));
}

ListedNames::ListedNames(const std::vector<std::string_view> &keys, bool utf8Text, NameCut cut) {
    // Long keys by what their ends show: the same length, head and tail.
    std::map<std::tuple<size_t, std::string_view, std::string_view>, std::vector<std::string_view>> alike;
    for (const std::string_view key : keys) {
        if (names_.count(key) != 0) continue;
        names_[key];
        if (key.size() > cut.longName)
            alike[{key.size(), key.substr(0, cut.atEachEnd), key.substr(key.size() - cut.atEachEnd)}].push_back(key);
        else
            names_[key] = quotedForList(key, printable(key.data(), key.size(), utf8Text));
    }
    for (auto &group : alike) {
        std::vector<std::string_view> &members = group.second;
        const std::vector<Span> spans = spansTellingApart(members, utf8Text, cut);
        for (const std::string_view key : members)
            names_[key] = quotedForList(key, shownSpans(key, spans, utf8Text, cut));
    }
}

std::string quotedName(const std::string &name, bool utf8Text) {
    return name.empty() ? "''" : printable(name.data(), name.size(), utf8Text);
}

namespace {

// Escaped output, handed to `write` whenever it reaches kPiece bytes and
// at the end.
class Pieces {
public:
    explicit Pieces(const WritePiece &write) : write_(write) {}
    // Where the next bytes go.
    std::string &text() {
        if (text_.size() >= kPiece) handOn();
        return text_;
    }
    void finish() { handOn(); }

private:
    static constexpr size_t kPiece = size_t{4} << 10;
    void handOn() {
        write_(text_.data(), text_.size());
        text_.clear();
    }
    const WritePiece &write_;
    std::string text_;
};

// jsonString() of the valid UTF-8 text, in pieces.  Each character is
// escaped on its own, so where the pieces are cut changes no byte.
void writeJsonString(const char *text, size_t length, const WritePiece &write) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *const end = p + length;
    Pieces pieces(write);
    pieces.text() += '"';
    while (p < end) {
        std::string &out = pieces.text();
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
    pieces.text() += '"';
    pieces.finish();
}

// A WritePiece that appends to `out`.
WritePiece appendingTo(std::string &out) {
    return [&out](const char *bytes, size_t length) { out.append(bytes, length); };
}

}  // namespace

std::string jsonString(const char *text, size_t length) {
    std::string out;
    writeJsonString(text, length, appendingTo(out));
    return out;
}

std::string jsonBytes(const char *bytes, size_t length) {
    std::string out;
    writeJsonBytes(bytes, length, appendingTo(out));
    return out;
}

void writeJsonBytes(const char *bytes, size_t length, const WritePiece &write) {
    if (isValidUtf8(bytes, length)) {
        writeJsonString(bytes, length, write);
        return;
    }
    static constexpr char kHexDigits[] = "0123456789abcdef";
    Pieces pieces(write);
    pieces.text() += "{\"utf8\": false, \"hex\": \"";
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        std::string &out = pieces.text();
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0xF];
    }
    pieces.text() += "\"}";
    pieces.finish();
}
