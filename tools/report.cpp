// SPDX-License-Identifier: MIT
// report.cpp - see report.h.
#include "report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "escape.h"

namespace {

// A row's bar, scaled so that the largest count gets 40 marks. The product comes before the
// division because integer division the other way round would give 0 for every count below
// `largest`. A non-zero count keeps at least one mark: 3 against 1000 gives 120 / 1000 = 0, raised
// to 1, while 500 gives 20. A zero count, or a histogram with nothing in it, gets no bar.
std::string bar(uint64_t count, uint64_t largest) {
    constexpr uint64_t kWidth = 40;
    if (count == 0 || largest == 0) return "";
    return std::string(std::max<size_t>(1, static_cast<size_t>(count * kWidth / largest)), '#');
}

// `part` as a percentage of `whole`; an empty whole gives 0 instead of a division by zero, so
// reports on empty input still print figures.
double share(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// The title line, then a row for each bucket up to the last non-empty one.
void printHistogram(std::string &out, const char *title, const Histogram &h, const char *note = "") {
    char line[200];
    std::snprintf(line, sizeof line, "%s (mean %.2f, max %" PRIu64 " slot%s inspected%s)\n", title, h.mean(),
                  h.max, h.max == 1 ? "" : "s", note);
    out += line;
    // Bars are measured against the fullest bucket but percentages against the total, so the two
    // differ: counts of 60, 30 and 10 print 60%, 30% and 10% beside bars of 40, 20 and 6 marks.
    const uint64_t largest = *std::max_element(std::begin(h.counts), std::end(h.counts));
    // When every bucket is empty `last` ends at -1, and the title stands without rows. Empty
    // buckets below the last filled one still get a row.
    int last = Histogram::kBuckets - 1;
    while (last >= 0 && h.counts[last] == 0) --last;
    for (int b = 0; b <= last; ++b) {
        std::snprintf(line, sizeof line, "  %8s %12" PRIu64 " %5.1f%% %s\n", Histogram::label(b).c_str(),
                      h.counts[b], share(h.counts[b], h.total), bar(h.counts[b], largest).c_str());
        out += line;
    }
}

// The names, quoted and separated by commas; the separator depends on `out` being non-empty, so it
// precedes every name after the first as long as quotedName() returns some text.
std::string joined(const std::vector<std::string> &names, bool utf8Text) {
    std::string out;
    for (const std::string &name : names) out += (out.empty() ? "" : ", ") + quotedName(name, utf8Text);
    return out;
}

// A JSON array of strings. No quotes are added here, so jsonBytes() has to return each one
// complete with its own. No texts give "[]".
std::string jsonStrings(const std::vector<std::string> &texts) {
    std::string out = "[";
    // `out` already holds the bracket, hence a size above 1, not a non-empty string, tells that an
    // element precedes.
    for (const std::string &text : texts) out += (out.size() > 1 ? ", " : "") + jsonBytes(text.data(), text.size());
    return out + "]";
}

std::string jsonHistogram(const Histogram &h) {
    char head[128];
    std::snprintf(head, sizeof head, "{\"mean\": %.4f, \"max\": %" PRIu64 ", \"aboveEight\": %" PRIu64
                  ", \"buckets\": [", h.mean(), h.max, h.aboveEight());
    std::string out = head;
    // Unlike printHistogram(), this writes the empty buckets too, so the array has kBuckets
    // elements whatever the data. Labels go in unescaped and must hold no quote or backslash.
    for (int b = 0; b < Histogram::kBuckets; ++b) {
        out += (b != 0 ? ", " : "") + std::string("{\"range\": \"") + Histogram::label(b) +
               "\", \"count\": " + std::to_string(h.counts[b]) + "}";
    }
    return out + "]}";
}

}  // namespace

std::string textReport(const TableReport &r, bool utf8Text) {
    std::string out = "input\n  " + joined(r.inputs, utf8Text) + "\n";
    // Reused for each section, so it must be appended to `out` before the next snprintf. Only
    // figures and fixed words pass through it, since snprintf cuts what does not fit; names, keys
    // and warnings, which can be of any length, are appended directly.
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
                  "table\n  slots           %12u  (slotCount)\n  grows at        %12u  entries (growLimit)\n"
                  "  entries         %12u  (entryCount)\n"
                  "  enlargements    %12u\n  load factor     %12.3f\n  longest run     %12" PRIu64
                  " occupied slot%s\n",
                  r.slotCount, r.growLimit, r.entryCount, r.enlargements, r.loadFactor, r.longestRun,
                  r.longestRun == 1 ? "" : "s");
    out += line;
    printHistogram(out, "probe length, successful search, one per distinct key", r.hitPerKey);
    // The note is built in this function's `line`, which is free because its last contents were
    // already appended; printHistogram() formats into a buffer of its own, so source and
    // destination do not overlap. With 30 of 200 lines above 8 it reads "; 15.0% of lines above
    // 8".
    std::snprintf(line, sizeof line, "; %.1f%% of lines above 8", share(r.hitPerLine.aboveEight(), r.hitPerLine.total));
    printHistogram(out, "probe length, successful search, one per line read", r.hitPerLine, line);
    printHistogram(out, "probe length, unsuccessful search from each home slot", r.miss);

    std::snprintf(line, sizeof line,
                  "shared hashes\n  %" PRIu64 " keys in %" PRIu64 " group%s that share one full hash%s\n",
                  r.keysSharingHash, r.hashGroups, r.hashGroups == 1 ? "" : "s",
                  r.largestGroups.empty() ? "" : "; the largest:");
    out += line;
    for (const HashGroup &g : r.largestGroups) {
        std::snprintf(line, sizeof line, "  0x%08X  %" PRIu64 " keys:", g.hash, g.size);
        out += line;
        for (const char *key : g.examples) out += " " + printableName(key, std::strlen(key), utf8Text);
        // The dots mark a group with more keys than examples, such as 12 keys of which 5 are
        // listed.
        if (g.size > g.examples.size()) out += " ...";
        out += "\n";
    }
    // Slots and entries only: the key copies have their own row and count neither in this total
    // nor in the bytes per key.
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
    // This fragment has no opening brace and ends in a comma, because it is set between the inputs
    // and the histograms. `out` copies it, which leaves `buf` free for the closing fragment.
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
        // The hash is written in decimal, as JSON has no hexadecimal numbers: what the text report
        // shows as 0x000000FF is 255 here.
        out += (g != 0 ? ", " : "") + std::string("{\"hash\": ") + std::to_string(group.hash) +
               ", \"size\": " + std::to_string(group.size) + ", \"examples\": [";
        // Nothing marks left-out keys here; a reader compares "size" with the number of examples.
        // strlen() needs each example to end in a NUL.
        for (size_t k = 0; k < group.examples.size(); ++k)
            out += (k != 0 ? ", " : "") + jsonBytes(group.examples[k], std::strlen(group.examples[k]));
        out += "]}";
    }
    // Starts by closing the array of groups opened above and stops after the "warnings" name,
    // whose value jsonStrings() supplies in the return statement, before the last brace.
    std::snprintf(buf, sizeof buf,
                  "], \"memory\": {\"slotArrayBytes\": %" PRIu64 ", \"entryBytes\": %" PRIu64
                  ", \"tableBytes\": %" PRIu64 ", \"keyBytes\": %" PRIu64 ", \"peakProcessBytes\": %" PRIu64
                  "}, \"timeMs\": {\"readAndIntern\": %.3f, \"analyse\": %.3f}, \"warnings\": ",
                  r.slotBytes, r.entryBytes, r.slotBytes + r.entryBytes, r.keyBytes, r.peakProcessBytes,
                  r.internMs, r.analyseMs);
    return out + buf + jsonStrings(r.warnings) + "}\n";
}
