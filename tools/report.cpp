// report.cpp - see report.h.
#include "report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kLongKey = 64;     // longer keys are cut in the text report
constexpr size_t kShownOfLong = 40;  // bytes of a cut key that are shown

void appendEscapedByte(std::string &out, const char *format, unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, byte);
    out += escaped;
}

std::string bar(uint64_t count, uint64_t largest) {
    constexpr uint64_t kWidth = 40;
    if (count == 0 || largest == 0) return "";
    return std::string(std::max<size_t>(1, static_cast<size_t>(count * kWidth / largest)), '#');
}

double share(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// The title line, then a row for each bucket up to the last non-empty one.
void printHistogram(std::string &out, const char *title, const Histogram &h, const char *note = "") {
    char line[200];
    std::snprintf(line, sizeof line, "%s (mean %.2f, max %" PRIu64 " slots inspected%s)\n", title, h.mean(),
                  h.max, note);
    out += line;
    const uint64_t largest = *std::max_element(std::begin(h.counts), std::end(h.counts));
    int last = Histogram::kBuckets - 1;
    while (last >= 0 && h.counts[last] == 0) --last;
    for (int b = 0; b <= last; ++b) {
        std::snprintf(line, sizeof line, "  %8s %12" PRIu64 " %5.1f%% %s\n", Histogram::label(b).c_str(),
                      h.counts[b], share(h.counts[b], h.total), bar(h.counts[b], largest).c_str());
        out += line;
    }
}

std::string joined(const std::vector<std::string> &names) {
    std::string out;
    for (const std::string &name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// A JSON string of text known to be valid UTF-8.
std::string jsonString(const char *text, size_t length) {
    std::string out = "\"";
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            appendEscapedByte(out, "\\u%04x", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Each text as jsonKey writes a key: file names, like keys, are bytes that
// need not be UTF-8.
std::string jsonStrings(const std::vector<std::string> &texts) {
    std::string out = "[";
    for (const std::string &text : texts) out += (out.size() > 1 ? ", " : "") + jsonKey(text.c_str());
    return out + "]";
}

std::string jsonHistogram(const Histogram &h) {
    char head[128];
    std::snprintf(head, sizeof head, "{\"mean\": %.4f, \"max\": %" PRIu64 ", \"aboveEight\": %" PRIu64
                  ", \"buckets\": [", h.mean(), h.max, h.aboveEight());
    std::string out = head;
    for (int b = 0; b < Histogram::kBuckets; ++b) {
        out += (b != 0 ? ", " : "") + std::string("{\"range\": \"") + Histogram::label(b) +
               "\", \"count\": " + std::to_string(h.counts[b]) + "}";
    }
    return out + "]}";
}

void writeCounted(const std::vector<uint64_t> &counts, const std::vector<const char *> &keys, size_t index,
                  OutputBuffer &out) {
    char digits[24];
    char *first = std::end(digits);
    *--first = '\t';
    uint64_t count = counts[index];
    do {
        *--first = static_cast<char>('0' + count % 10);
        count /= 10;
    } while (count != 0);
    out.append(first, static_cast<size_t>(std::end(digits) - first));
    out.append(keys[index], std::strlen(keys[index]));
    out.append('\n');
}

}  // namespace

std::string printableKey(const char *key) {
    const size_t length = std::strlen(key);
    const size_t shown = length > kLongKey ? kShownOfLong : length;
    std::string out;
    for (size_t i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            appendEscapedByte(out, "\\x%02X", c);
        }
    }
    if (shown < length) out += "...(" + std::to_string(length) + " bytes)";
    return out;
}

bool isValidUtf8(const char *bytes, size_t length) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const auto *const end = p + length;
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80) continue;
        int more;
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
            return false;
        }
        if (end - p < more || *p < low || *p > high) return false;
        for (int i = 1; i < more; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += more;
    }
    return true;
}

std::string jsonKey(const char *key) {
    const size_t length = std::strlen(key);
    if (isValidUtf8(key, length)) return jsonString(key, length);
    std::string out = "{\"utf8\": false, \"hex\": \"";
    for (size_t i = 0; i < length; ++i) appendEscapedByte(out, "%02x", static_cast<unsigned char>(key[i]));
    return out + "\"}";
}

std::string textReport(const TableReport &r) {
    std::string out = "input\n  " + joined(r.inputs) + "\n";
    char line[400];
    std::snprintf(line, sizeof line,
                  "keys\n  lines read      %12" PRIu64 "\n  distinct keys   %12" PRIu64
                  "\n  duplicates      %12" PRIu64 "\n",
                  r.lines, r.distinct, r.duplicates);
    out += line;
    if (r.skipped != 0) {
        std::snprintf(line, sizeof line, "  skipped (NUL)   %12" PRIu64 "\n", r.skipped);
        out += line;
    }
    std::snprintf(line, sizeof line,
                  "table\n  slotCount       %12u\n  growLimit       %12u\n  entryCount      %12u\n"
                  "  enlargements    %12u\n  load factor     %12.3f\n  longest run     %12" PRIu64
                  " occupied slots\n",
                  r.slotCount, r.growLimit, r.entryCount, r.enlargements, r.loadFactor, r.longestRun);
    out += line;
    printHistogram(out, "probe length, successful search, one per distinct key", r.hitPerKey);
    std::snprintf(line, sizeof line, "; %.1f%% of lines above 8", share(r.hitPerLine.aboveEight(), r.hitPerLine.total));
    printHistogram(out, "probe length, successful search, one per line read", r.hitPerLine, line);
    printHistogram(out, "probe length, unsuccessful search from each home slot", r.miss);

    std::snprintf(line, sizeof line,
                  "shared hashes\n  %" PRIu64 " keys in %" PRIu64 " groups that share one full hash%s\n",
                  r.keysSharingHash, r.hashGroups, r.largestGroups.empty() ? "" : "; the largest:");
    out += line;
    for (const HashGroup &g : r.largestGroups) {
        std::snprintf(line, sizeof line, "  0x%08X  %" PRIu64 " keys:", g.hash, g.size);
        out += line;
        for (const char *key : g.examples) out += " " + printableKey(key);
        if (g.size > g.examples.size()) out += " ...";
        out += "\n";
    }
    const uint64_t tableBytes = r.slotBytes + r.entryBytes;
    std::snprintf(line, sizeof line,
                  "memory\n  slot array      %12" PRIu64 " bytes\n  entry records   %12" PRIu64
                  " bytes (%zu each, before allocator overhead)\n  table total     %12" PRIu64
                  " bytes, %.1f per key\n  key copies      %12" PRIu64 " bytes\n  process peak    %12" PRIu64
                  " bytes resident\n",
                  r.slotBytes, r.entryBytes, sizeof(zelHashEntry), tableBytes,
                  r.distinct == 0 ? 0.0 : static_cast<double>(tableBytes) / static_cast<double>(r.distinct),
                  r.keyBytes, r.peakProcessBytes);
    out += line;
    std::snprintf(line, sizeof line, "time\n  read and intern %.1f ms, analyse %.1f ms\n", r.internMs, r.analyseMs);
    out += line;
    for (const std::string &w : r.warnings) out += "warning: " + w + "\n";
    return out;
}

std::string jsonReport(const TableReport &r) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "\"lines\": %" PRIu64 ", \"distinct\": %" PRIu64 ", \"duplicates\": %" PRIu64
                  ", \"skipped\": %" PRIu64 ", \"slotCount\": %u, \"growLimit\": %u, \"entryCount\": %u"
                  ", \"enlargements\": %u, \"loadFactor\": %.6f, \"longestRun\": %" PRIu64 ", ",
                  r.lines, r.distinct, r.duplicates, r.skipped, r.slotCount, r.growLimit, r.entryCount,
                  r.enlargements, r.loadFactor, r.longestRun);
    std::string out = "{\"inputs\": " + jsonStrings(r.inputs) + ", " + buf;
    out += "\"probeHit\": " + jsonHistogram(r.hitPerKey) + ", \"probeHitPerLine\": " +
           jsonHistogram(r.hitPerLine) + ", \"probeMiss\": " + jsonHistogram(r.miss);
    out += ", \"keysSharingHash\": " + std::to_string(r.keysSharingHash) +
           ", \"sharedHashGroups\": " + std::to_string(r.hashGroups) + ", \"largestHashGroups\": [";
    for (size_t g = 0; g < r.largestGroups.size(); ++g) {
        const HashGroup &group = r.largestGroups[g];
        out += (g != 0 ? ", " : "") + std::string("{\"hash\": ") + std::to_string(group.hash) +
               ", \"size\": " + std::to_string(group.size) + ", \"examples\": [";
        for (size_t k = 0; k < group.examples.size(); ++k)
            out += (k != 0 ? ", " : "") + jsonKey(group.examples[k]);
        out += "]}";
    }
    std::snprintf(buf, sizeof buf,
                  "], \"memory\": {\"slotArrayBytes\": %" PRIu64 ", \"entryBytes\": %" PRIu64
                  ", \"tableBytes\": %" PRIu64 ", \"keyBytes\": %" PRIu64 ", \"peakProcessBytes\": %" PRIu64
                  "}, \"timeMs\": {\"readAndIntern\": %.3f, \"analyse\": %.3f}, \"warnings\": ",
                  r.slotBytes, r.entryBytes, r.slotBytes + r.entryBytes, r.keyBytes, r.peakProcessBytes,
                  r.internMs, r.analyseMs);
    return out + buf + jsonStrings(r.warnings) + "}\n";
}

void writeCounts(const KeyCounter &counter, OutputBuffer &out) {
    const std::vector<const char *> keys = counter.keysInOrder();
    for (size_t i = 0; i < keys.size(); ++i) writeCounted(counter.counts(), keys, i, out);
}

void writeTop(const KeyCounter &counter, uint64_t top, OutputBuffer &out) {
    const std::vector<uint64_t> &counts = counter.counts();
    const std::vector<const char *> keys = counter.keysInOrder();
    std::vector<uint32_t> order(counts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    const size_t shown = static_cast<size_t>(std::min<uint64_t>(top, order.size()));
    std::partial_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(shown), order.end(),
                      [&counts](uint32_t a, uint32_t b) { return counts[a] != counts[b] ? counts[a] > counts[b] : a < b; });
    for (size_t i = 0; i < shown; ++i) writeCounted(counts, keys, order[i], out);
}
