// SPDX-License-Identifier: MIT
// report.cpp - see report.h.
#include "output/report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "text/escape.h"
#include "text/printed.h"

namespace {

constexpr size_t kWidth = 80;     // columns of the text report
constexpr uint64_t kBarWidth = 40;
// Limits the groups in the text report, both where namesInLists() collects their keys and where
// appendCostlyPlaces() prints them; the JSON report writes each of r.largestGroups.
constexpr size_t kGroupsShown = 5;

// A bar as long as `count`'s part of `largest` allows; a count too small for
// one '#' shows as '.', so that no bucket looks larger than it is and none
// that holds searches looks empty.
std::string bar(uint64_t count, uint64_t largest) {
    if (count == 0) return "";
    // For 30 searches where the largest bucket has 120, this is 0.25 * 40 = 10 signs; for 1 of 100
    // it is 0.4, cut to 0, which shows as a dot. The division can't be by zero, as a zero `count`
    // has returned already and `largest` is at least `count`.
    const auto length = static_cast<size_t>(static_cast<double>(count) / static_cast<double>(largest) * kBarWidth);
    return length == 0 ? "." : std::string(length, '#');
}

// Bytes in the largest unit that keeps a whole number before the point.
std::string size(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char *const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    // 1536 bytes give "1.5 KiB". For 1048570 bytes the value is 1023.99, which would print as
    // 1024.0 KiB, so the loop divides once more and "1.0 MiB" comes out. The loop stops at the
    // last unit.
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // A value that one decimal rounds to 1024 is the next unit's 1.0.
    for (; value >= 1023.95 && unit + 1 < std::size(kUnits); ++unit) value /= 1024;
    return printed("%.1f %s", value, kUnits[unit]);
}

std::string inputName(const ReportInput &input, bool utf8Text) {
    switch (input.kind) {
        case ReportInput::Kind::StandardInput:
            return "standard input";
        case ReportInput::Kind::Sample:
            return "built-in sample";
        case ReportInput::Kind::File:
            break;
    }
    return "file " + listedName(input.name.data(), input.name.size(), utf8Text);
}

// Appends `head`, then the items, each after a space, starting a new line
// indented by `indent` where the next would pass the width.
void appendWrapped(std::string &out, std::string head, const std::vector<std::string> &items, size_t indent) {
    std::string line = std::move(head);
    for (const std::string &item : items) {
        // The second condition keeps an item that is too long by itself from leaving a blank line
        // before it: a line holding only its indent takes the item whatever its length, and runs
        // past the width.
        if (line.size() + 1 + item.size() > kWidth && line.size() > indent) {
            out += line + "\n";
            // One space short of the indent, because each item brings its own leading space.
            // `indent` must therefore be at least 1.
            line = std::string(indent - 1, ' ');
        }
        line += " " + item;
    }
    out += line + "\n";
}

// Splits at single spaces, for appendWrapped(). Two spaces in a row give an empty word, so they
// survive when the words are joined again on one line.
std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        // find() returns npos after the last space; the minimum turns that into the end of the
        // text, so the last word is taken whole and the loop then ends.
        const size_t space = std::min(text.find(' ', at), text.size());
        out.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    return out;
}

// Lists keys by the names that `names` gives them, with "..." at the end when `more` says that the
// list is only part of them. Continuation lines are indented by 4.
void appendKeys(std::string &out, std::string head, const std::vector<const char *> &keys, const ListedNames &names,
                bool more) {
    std::vector<std::string> items;
    items.reserve(keys.size() + 1);
    for (const char *key : keys) items.push_back(names.of(key));
    if (more) items.push_back("...");
    appendWrapped(out, std::move(head), items, 4);
}

std::string plural(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The title line, a header, then a row for each bucket up to the last one
// that this table or the ideal one has searches in: the bucket, the
// searches, their share, an ideal hash's share, and the bar.
void appendHistogram(std::string &out, const std::string &title, const Histogram &h, const Histogram &ideal) {
    out += printed("%s: mean %.2f, max %s\n", title.c_str(), h.mean(), plural(h.max, "slot", "slots").c_str());
    // The scale is this table's own fullest bucket, which gets the full 40 signs; the ideal hash
    // appears only as a percentage. If this is zero, each count is too, and bar() returns before
    // dividing.
    const uint64_t largest = *std::max_element(std::begin(h.counts), std::end(h.counts));
    int last = Histogram::kBuckets - 1;
    while (last >= 0 && h.counts[last] == 0 && ideal.counts[last] == 0) --last;
    // Reached with -1 when neither histogram has any searches; the title then stands alone,
    // without a header.
    if (last < 0) return;
    out += "    slots     searches  share  ideal\n";
    for (int b = 0; b <= last; ++b) {
        // The columns before the bar take 38 characters with the widths given here, so a full bar
        // of 40 ends at column 78, inside kWidth. Widening a column by more than 2 would break
        // that.
        out += printed("  %7s %12" PRIu64 " %5.1f%% %5.1f%%  %s\n", Histogram::label(b).c_str(), h.counts[b],
                       100 * h.share(b), 100 * ideal.share(b), bar(h.counts[b], largest).c_str());
    }
}

// A bucket's "range", "from" and "to" members.
std::string jsonBucketBounds(int bucket) {
    // An upper bound of 0 stands for a bucket without one, and is written as null.
    const uint64_t to = Histogram::to(bucket);
    return printed("\"range\": \"%s\", \"from\": %" PRIu64 ", \"to\": %s", Histogram::label(bucket).c_str(),
                   Histogram::from(bucket), to == 0 ? "null" : std::to_string(to).c_str());
}

// Writes each bucket, empty ones included, so the array has the same length for any table;
// appendHistogram() drops the empty tail instead.
std::string jsonHistogram(const Histogram &h) {
    std::string out = printed("{\"mean\": %.4f, \"max\": %" PRIu64 ", \"aboveEight\": %" PRIu64 ", \"buckets\": [",
                              h.mean(), h.max, h.aboveEight());
    for (int b = 0; b < Histogram::kBuckets; ++b)
        out += printed("%s{", b != 0 ? ", " : "") + jsonBucketBounds(b) +
               printed(", \"count\": %" PRIu64 "}", h.counts[b]);
    return out + "]}";
}

// A key as a JSON value, escaped straight into `out`: a key may be a line
// of any length, which is not held a second time.
void writeJsonKey(const char *key, OutputBuffer &out) {
    writeJsonBytes(key, std::strlen(key), [&out](const char *bytes, size_t length) { out.append(bytes, length); });
}

// `items` as a JSON array, each written into `out` by writeItem(item).
template <typename Items, typename WriteItem>
void writeJsonArray(const Items &items, OutputBuffer &out, WriteItem writeItem) {
    // An empty list gives "[]". The separator goes before each item but the first, so no comma is
    // left at the end.
    out.append('[');
    bool first = true;
    for (const auto &item : items) {
        if (!first) out.append(", ");
        first = false;
        writeItem(item);
    }
    out.append(']');
}

void writeJsonKeys(const std::vector<const char *> &keys, OutputBuffer &out) {
    writeJsonArray(keys, out, [&out](const char *key) { writeJsonKey(key, out); });
}

std::string jsonStrings(const std::vector<std::string> &texts) {
    std::string out = "[";
    // Anything beyond the opening bracket means that an item came before, so a comma is due.
    for (const std::string &text : texts) out += (out.size() > 1 ? ", " : "") + jsonBytes(text.data(), text.size());
    return out + "]";
}

// "name" appears only for a file, and "error" only for an input with a failure text, so a reader
// of the JSON must treat both as optional.
std::string jsonInput(const ReportInput &input) {
    std::string out;
    switch (input.kind) {
        case ReportInput::Kind::StandardInput:
            out = "{\"kind\": \"stdin\"";
            break;
        case ReportInput::Kind::Sample:
            out = "{\"kind\": \"sample\"";
            break;
        case ReportInput::Kind::File:
            out = "{\"kind\": \"file\", \"name\": " + jsonBytes(input.name.data(), input.name.size());
            break;
    }
    if (!input.failure.empty()) out += ", \"error\": " + jsonBytes(input.failure.data(), input.failure.size());
    return out + "}";
}

// The verdict, the inputs and the keys.
void appendKeysRead(std::string &out, const TableReport &r, bool utf8Text) {
    out += "verdict: " + verdictOf(r) + "\n";
    for (const std::string &problem : r.problems) out += "  " + problem + "\n";
    out += "input\n";
    for (const ReportInput &input : r.inputs) {
        out += "  " + inputName(input, utf8Text);
        if (!input.failure.empty()) out += ": unreadable (" + printable(input.failure.data(), input.failure.size(), utf8Text) + ")";
        out += "\n";
    }
    out += "keys\n  key             " + keyDescription(r.key) + "\n";
    out += printed("  lines read      %12" PRIu64 "\n  distinct keys   %12" PRIu64 "\n  duplicates      %12" PRIu64 "\n",
                   r.lines, r.distinct, r.duplicates);
    // firstSkippedInput and firstSkippedLine are used only when something was skipped; here they
    // index r.inputs and name the place. writeJsonReport() makes the same test.
    if (r.skipped != 0) {
        out += printed("  skipped (NUL)   %12" PRIu64 "  the first on line %" PRIu64 " of ", r.skipped, r.firstSkippedLine) +
               inputName(r.inputs[r.firstSkippedInput], utf8Text) + "\n";
    }
    out += "  key bytes       " + printed("%12s", size(r.keyBytes).c_str()) + "\n";
}

// The table's size, and its search costs beside an ideal hash's, with
// their histograms.
void appendSearchCost(std::string &out, const TableReport &r) {
    out += printed("table\n  slots           %12u  (slotCount)\n  grows at        %12u  entries (growLimit)\n"
                   "  enlargements    %12u\n  load factor     %12.3f\n",
                   r.slotCount, r.growLimit, r.enlargements, r.loadFactor);
    const IdealHash &ideal = r.ideal;
    // The ideal hash's group figures are expected numbers and need not be whole, so they go
    // through plainFigure() and are set as text, while this table's are counts.
    out += printed("search cost           this table  ideal hash\n"
                   "  hit, mean slots     %10.2f  %10.2f\n  miss, mean slots    %10.2f  %10.2f\n"
                   "  longest run         %10" PRIu64 "  %10" PRIu64 "\n  shared-hash groups  %10" PRIu64
                   "  %10s\n  keys in them        %10" PRIu64 "  %10s\n",
                   r.hitPerKey.mean(), ideal.hitMean, r.miss.mean(), ideal.missMean, r.longestRun,
                   ideal.longestRun, r.hashGroups, plainFigure(ideal.hashGroups).c_str(), r.keysSharingHash,
                   plainFigure(ideal.keysSharingHash).c_str());
    appendHistogram(out, "hits, one search per distinct key", r.hitPerKey, ideal.hit);
    // Without duplicates each key is one line, and the histogram the same.
    if (r.duplicates != 0) {
        // Here a key that occurs on many lines weighs as many times, unlike in the histogram
        // above. The ideal column is the same ideal.hit for both. The test for a zero total keeps
        // the percentage from dividing by zero.
        appendHistogram(out, printed("hits, one per line (%.1f%% above 8)",
                                     r.hitPerLine.total == 0 ? 0.0
                                                             : 100.0 * static_cast<double>(r.hitPerLine.aboveEight()) /
                                                                   static_cast<double>(r.hitPerLine.total)),
                        r.hitPerLine, ideal.hit);
    }
    appendHistogram(out, "misses, one from each home slot", r.miss, ideal.miss);
}

// The slots of a run, lowest to highest: two stretches for one that wraps
// past the last slot to slot 0.
std::string runSlots(const Run &run, uint32_t slotCount) {
    // With 16 slots, a run of 4 from slot 14 gives last = 17, which is past the end, so it prints
    // as "slots 0-1 and 14-15". A run of 2 from there gives 15 and stays one stretch. The length
    // must be at least 1.
    const uint64_t last = run.first + run.length - 1;
    if (last < slotCount) return printed("slots %u-%" PRIu64, run.first, last);
    return printed("slots 0-%" PRIu64 " and %u-%u", last - slotCount, run.first, slotCount - 1);
}

// The names of the keys that the lists show, told apart.
ListedNames namesInLists(const TableReport &r, bool utf8Text) {
    // The keys of all three lists go into one ListedNames, so that they are told apart across the
    // lists and not just within each. These loops must cover the keys that appendCostlyPlaces()
    // looks up; a list added there needs its keys added here.
    std::vector<std::string_view> keys;
    for (const Run &run : r.longestRuns) keys.insert(keys.end(), run.keys.begin(), run.keys.end());
    for (const CostlyKey &k : r.costliest) keys.push_back(k.key);
    for (size_t g = 0; g < r.largestGroups.size() && g < kGroupsShown; ++g)
        keys.insert(keys.end(), r.largestGroups[g].examples.begin(), r.largestGroups[g].examples.end());
    return ListedNames(keys, utf8Text, kReportCut);
}

// The shared-hash groups by size, beside a random hash's expected numbers:
// the rows that say something (groupSizeShown).
void appendGroupSizes(std::string &out, const TableReport &r) {
    out += "  groups of       this table  random hash\n";
    // Bucket 0 is left out, here as in the JSON, which however writes the other rows without
    // asking groupSizeShown().
    for (int b = 1; b < Histogram::kBuckets; ++b) {
        if (groupSizeShown(r, b))
            out += printed("  %9s keys  %10" PRIu64 "  %11s\n", Histogram::label(b).c_str(), r.groupSizes.counts[b],
                           plainFigure(r.ideal.groupSizes[b]).c_str());
    }
}

// Where the searches cost most: the longest runs, the costliest keys, the
// largest shared-hash groups and crowded low slots.
void appendCostlyPlaces(std::string &out, const TableReport &r, bool utf8Text) {
    // Built once, before anything is printed, because the same names serve the runs, the costliest
    // keys and the groups.
    const ListedNames names = namesInLists(r, utf8Text);
    if (!r.longestRuns.empty()) out += "longest runs, with the keys found furthest from home\n";
    for (const Run &run : r.longestRuns) {
        // The run's length in slots is compared with the number of keys kept for it: a run of 12
        // slots with 3 keys listed ends in "...".
        appendKeys(out, "  " + runSlots(run, r.slotCount) + ", " + plural(run.length, "slot", "slots") + ":", run.keys,
                   names, run.length > run.keys.size());
    }
    if (!r.costliest.empty()) out += "costliest keys: lines x slots per search\n";
    for (const CostlyKey &k : r.costliest)
        out += printed("  %12" PRIu64 " = %10" PRIu64 " x %-6" PRIu64 " ", k.cost(), k.count, k.slots) +
               names.of(k.key) + "\n";
    out += "shared hashes\n  " + plural(r.keysSharingHash, "key", "keys") + " in " +
           plural(r.hashGroups, "group", "groups") + " that share one full hash\n";
    appendGroupSizes(out, r);
    if (!r.largestGroups.empty()) out += "  the largest:\n";
    for (size_t g = 0; g < r.largestGroups.size() && g < kGroupsShown; ++g) {
        const HashGroup &group = r.largestGroups[g];
        // The hash is shown as eight hex digits here but as a decimal number in the JSON, so the
        // two have to be converted before they can be matched.
        appendKeys(out, printed("  0x%08X  %" PRIu64 " keys:", group.hash, group.size), group.examples, names,
                   group.size > group.examples.size());
    }
    // The text mentions low slots only when they are crowded; the JSON has the figures in any
    // case, with "crowded" as a flag.
    if (r.lowSlots.crowded()) {
        const LowSlots &low = r.lowSlots;
        // The occupancies are fractions, so 0.75 prints as 75%; the JSON keeps the fraction.
        out += printed("low slots\n  the lowest %u slots are %.0f%% full (%.0f%% overall); the keys\n",
                       low.slots, 100 * low.occupancy, 100 * low.allOccupancy);
        out += printed("  whose home lies there average %.1f bytes (%.1f overall): the hash\n",
                       low.meanKeyLength, low.allMeanKeyLength);
        out += "  multiplies by 31 per byte, so short keys get small hashes and low slots\n";
    }
}

// The memory the table and the keys take, the process's peak and the
// times, then the warnings.
void appendMemoryAndWarnings(std::string &out, const TableReport &r) {
    // Slots and entry records only. The bytes of the keys, and the blocks that hold them, are
    // reported on a line of their own and don't count towards the total or the bytes per key.
    const uint64_t tableBytes = r.slotBytes + r.entryBytes;
    out += printed("memory\n  slot array      %12s\n  entry records   %12s  (%u bytes each, before allocator overhead)\n",
                   size(r.slotBytes).c_str(), size(r.entryBytes).c_str(), static_cast<unsigned>(sizeof(zelHashEntry)));
    out += printed("  table total     %12s  (%.1f bytes per key)\n  keys            %12s  (in %s of blocks)\n",
                   size(tableBytes).c_str(),
                   r.distinct == 0 ? 0.0 : static_cast<double>(tableBytes) / static_cast<double>(r.distinct),
                   size(r.keyBytes).c_str(), size(r.arenaBytes).c_str());
    // The peak and the times go together: without timing, both are left out, and with them the
    // "time" heading.
    if (r.timed) {
        out += printed("  process peak    %12s  resident\ntime\n  read and intern %.1f ms, analyse %.1f ms\n",
                       size(r.peakProcessBytes).c_str(), r.internMs, r.analyseMs);
    }
    // Warnings are split into words and wrapped at kWidth, with continuation lines indented by 2.
    for (const std::string &w : r.warnings) appendWrapped(out, "warning:", words(w), 2);
}

}  // namespace

// Puts the sections together in the order in which they are printed. The whole text is held in
// memory, with the listed keys shown by their ListedNames names, while writeJsonReport() passes
// keys on in full as it goes.
std::string textReport(const TableReport &r, bool utf8Text) {
    std::string out;
    appendKeysRead(out, r, utf8Text);
    appendSearchCost(out, r);
    appendCostlyPlaces(out, r, utf8Text);
    appendMemoryAndWarnings(out, r);
    return out;
}

// Writes one object on one line, piece by piece: several pieces open an object or end in a comma
// that a later one completes, so their order matters. Keys stream straight into `out`, and only
// the small parts are built as strings first. It doesn't flush; the caller has to, as jsonReport()
// does.
void writeJsonReport(const TableReport &r, OutputBuffer &out) {
    out.append("{\"format\": " + std::to_string(kJsonFormat) + ", \"verdict\": " +
               jsonBytes(verdictOf(r).data(), verdictOf(r).size()) + ", \"problems\": " + jsonStrings(r.problems) +
               ", \"inputs\": ");
    writeJsonArray(r.inputs, out, [&out](const ReportInput &input) { out.append(jsonInput(input)); });
    out.append(", \"key\": " + keyJson(r.key) +
               printed(", \"lines\": %" PRIu64 ", \"distinct\": %" PRIu64 ", \"duplicates\": %" PRIu64
                       ", \"skipped\": %" PRIu64 ", \"firstSkipped\": ",
                       r.lines, r.distinct, r.duplicates, r.skipped));
    // null when no line was skipped, so that the member is present either way and r.inputs is
    // indexed only when there is something to point at.
    out.append(r.skipped == 0 ? "null"
                              : "{\"input\": " + jsonInput(r.inputs[r.firstSkippedInput]) +
                                    ", \"line\": " + std::to_string(r.firstSkippedLine) + "}");
    // Ends in a comma and a space, so the next piece starts directly with its member name.
    out.append(printed(", \"slotCount\": %u, \"growLimit\": %u, \"entryCount\": %u, \"enlargements\": %u"
                       ", \"loadFactor\": %.6f, \"longestRun\": %" PRIu64 ", ",
                       r.slotCount, r.growLimit, r.entryCount, r.enlargements, r.loadFactor, r.longestRun));
    out.append("\"probeHit\": " + jsonHistogram(r.hitPerKey) + ", \"probeHitPerLine\": " +
               jsonHistogram(r.hitPerLine) + ", \"probeMiss\": " + jsonHistogram(r.miss));
    const IdealHash &ideal = r.ideal;
    // The group figures use %.6g because an expected number may be far below 1: 0.00012 keeps its
    // digits, where %.4f would print 0.0001.
    out.append(printed(", \"ideal\": {\"probeHitMean\": %.4f, \"probeMissMean\": %.4f, \"sharedHashGroups\": %.6g"
                       ", \"keysSharingHash\": %.6g, \"longestRun\": %" PRIu64 ", \"probeHit\": ",
                       ideal.hitMean, ideal.missMean, ideal.hashGroups, ideal.keysSharingHash, ideal.longestRun));
    // The brace after the second histogram closes "ideal"; "longestRuns" is back at the top level.
    out.append(jsonHistogram(ideal.hit) + ", \"probeMiss\": " + jsonHistogram(ideal.miss) + "}, \"longestRuns\": ");
    writeJsonArray(r.longestRuns, out, [&out](const Run &run) {
        out.append(printed("{\"firstSlot\": %u, \"length\": %" PRIu64 ", \"keys\": ", run.first, run.length));
        writeJsonKeys(run.keys, out);
        out.append('}');
    });
    out.append(", \"costliestKeys\": ");
    // Writes the two factors, lines and slots, but not their product, which the text report prints
    // in front of them.
    writeJsonArray(r.costliest, out, [&out](const CostlyKey &k) {
        out.append("{\"key\": ");
        writeJsonKey(k.key, out);
        out.append(printed(", \"lines\": %" PRIu64 ", \"slots\": %" PRIu64 "}", k.count, k.slots));
    });
    const LowSlots &low = r.lowSlots;
    out.append(printed(", \"lowSlots\": {\"slots\": %u, \"occupancy\": %.4f, \"meanKeyLength\": %.3f"
                       ", \"allMeanKeyLength\": %.3f, \"crowded\": %s}",
                       low.slots, low.occupancy, low.meanKeyLength, low.allMeanKeyLength,
                       low.crowded() ? "true" : "false"));
    out.append(", \"keysSharingHash\": " + std::to_string(r.keysSharingHash) +
               ", \"sharedHashGroups\": " + std::to_string(r.hashGroups) + ", \"sharedHashGroupSizes\": [");
    for (int b = 1; b < Histogram::kBuckets; ++b) {
        out.append(printed("%s{", b != 1 ? ", " : "") + jsonBucketBounds(b) +
                   printed(", \"groups\": %" PRIu64 ", \"ideal\": %.6g}", r.groupSizes.counts[b],
                           r.ideal.groupSizes[b]));
    }
    out.append("], \"largestHashGroups\": ");
    writeJsonArray(r.largestGroups, out, [&out](const HashGroup &group) {
        out.append(printed("{\"hash\": %u, \"size\": %" PRIu64 ", \"examples\": ", group.hash, group.size));
        writeJsonKeys(group.examples, out);
        out.append('}');
    });
    // Groups counted but not listed: 12 groups with 5 in largestGroups give 7. The subtraction is
    // unsigned, so the list must not be longer than the count. "memory" is left open here for the
    // peak that may follow.
    out.append(printed(", \"groupsOmitted\": %" PRIu64 ", \"memory\": {\"slotArrayBytes\": %" PRIu64
                       ", \"entryBytes\": %" PRIu64 ", \"tableBytes\": %" PRIu64 ", \"keyBytes\": %" PRIu64
                       ", \"arenaBytes\": %" PRIu64,
                       r.hashGroups - r.largestGroups.size(), r.slotBytes, r.entryBytes, r.slotBytes + r.entryBytes,
                       r.keyBytes, r.arenaBytes));
    // Adds the peak as the last member of "memory", closes that object and opens "timeMs", leaving
    // it open in its turn.
    if (r.timed) {
        out.append(printed(", \"peakProcessBytes\": %" PRIu64
                           "}, \"timeMs\": {\"readAndIntern\": %.3f, \"analyse\": %.3f",
                           r.peakProcessBytes, r.internMs, r.analyseMs));
    }
    // The first brace closes whichever object is still open, "timeMs" with timing and "memory"
    // without; the last one closes the report.
    out.append("}, \"warnings\": " + jsonStrings(r.warnings) + "}\n");
}

std::string jsonReport(const TableReport &r) {
    std::string json;
    OutputBuffer out(json);
    writeJsonReport(r, out);
    // Needed before the return: the buffer's destructor writes nothing, so up to the last 64 KiB
    // would be missing, and a shorter report would come back empty.
    out.flush();
    return json;
}
