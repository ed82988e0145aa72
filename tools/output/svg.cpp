// SPDX-License-Identifier: MIT
// svg.cpp - see svg.h.
#include "output/svg.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "text/escape.h"
#include "text/printed.h"

namespace {

constexpr double kLeft = 20, kWidth = 760;  // the drawing area, in pixels
constexpr double kStripHeight = 40, kRunsHeight = 30;
constexpr double kChartHeight = 150, kChartWidth = 340;
constexpr double kGroupRow = 14;
constexpr size_t kGroupsDrawn = 20;
constexpr size_t kHomesMarked = 50;
// The histograms' log scale runs from this share of the searches to all.
constexpr int kShareDecades = 6;
constexpr const char *kThisColour = "#1f4e9a", *kIdealColour = "#b0b0b0", *kRunColour = "#d62728",
                     *kGroupColour = "#ff7f0e";

std::string text(double x, double y, const std::string &content, const char *attributes = "") {
    return printed("<text x=\"%.1f\" y=\"%.1f\"%s>", x, y, attributes) + xmlText(content) + "</text>\n";
}

std::string small(double x, double y, const std::string &content) { return text(x, y, content, " font-size=\"11\""); }

std::string rect(double x, double y, double width, double height, const char *fill, const char *more = "") {
    return printed("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"%s/>\n", x, y, width,
                   height, fill, more);
}

// The x of slot `slot` on the strip.
double slotX(const TableReport &r, uint64_t slot) {
    return kLeft + kWidth * static_cast<double>(slot) / static_cast<double>(r.slotCount);
}

// Cells drawn as rectangles, neighbours of equal `level` (0 for none) as
// one, each given its fill by `attributes`.
template <class Level, class Draw>
void cellRuns(const TableReport &r, std::string &out, Level level, Draw draw) {
    const double cell = kWidth / static_cast<double>(r.strip.size());
    for (size_t c = 0; c < r.strip.size();) {
        const long of = level(r.strip[c]);
        size_t end = c + 1;
        while (end < r.strip.size() && level(r.strip[end]) == of) ++end;
        if (of != 0) out += draw(kLeft + cell * static_cast<double>(c), cell * static_cast<double>(end - c), of);
        c = end;
    }
}

// The strip, each cell shaded by its share of occupied slots; below it, a
// bar for each cell as tall as the longest run reaching into it allows on
// a log scale, the longest runs numbered in red; then the home slots of
// the largest shared-hash groups in orange.
std::string strip(const TableReport &r, double &y) {
    std::string out = text(kLeft, y, "slot array, slot 0 at the left: the darker, the fuller");
    y += 8;
    out += rect(kLeft, y, kWidth, kStripHeight, "#ffffff", " stroke=\"#808080\"");
    cellRuns(r, out, [](const TableReport::StripCell &cell) { return std::lround(cell.occupancy * 100); },
             [&y](double x, double width, long shade) {
                 return rect(x, y, width, kStripHeight, kThisColour, printed(" fill-opacity=\"%.2f\"", static_cast<double>(shade) / 100.0).c_str());
             });
    y += kStripHeight + 4;
    const double runsBottom = y + kRunsHeight;
    const double scale = std::log2(static_cast<double>(std::max<uint64_t>(r.longestRun, 2)));
    cellRuns(r, out,
             [scale](const TableReport::StripCell &cell) {
                 return cell.longestRun < 2 ? 0L : std::lround(kRunsHeight * std::log2(static_cast<double>(cell.longestRun)) / scale);
             },
             [runsBottom](double x, double width, long height) {
                 return rect(x, runsBottom - static_cast<double>(height), width, static_cast<double>(height), kRunColour,
                             " fill-opacity=\"0.6\"");
             });
    for (size_t i = 0; i < r.longestRuns.size(); ++i)
        out += text(slotX(r, r.longestRuns[i].first), runsBottom + 11, std::to_string(i + 1), " font-size=\"10\"");
    y = runsBottom + 14;
    const uint32_t mask = r.slotCount - 1;
    for (size_t g = 0; g < r.largestGroups.size() && g < kHomesMarked; ++g)
        out += rect(slotX(r, r.largestGroups[g].hash & mask), y, 1.5, 8, kGroupColour);
    y += 22;
    std::string legend = printed("red: the longest run in each part, log scale to %" PRIu64 " slots", r.longestRun);
    for (unsigned i = 0; i < r.longestRuns.size(); ++i)
        legend += printed("%s %u: %" PRIu64, i == 0 ? "; longest" : ",", i + 1, r.longestRuns[i].length);
    out += small(kLeft, y, legend);
    out += small(kLeft, y + 14, "orange: home slots of the largest shared-hash groups");
    y += 28;
    return out;
}

// A histogram's buckets as pairs of bars, this table's and an ideal
// hash's, on a log scale of the share of searches, from 10^-kShareDecades
// to all of them.
std::string chart(double left, double top, const std::string &title, const Histogram &h, const Histogram &ideal) {
    std::string out = text(left, top - 8, title);
    const double bottom = top + kChartHeight;
    for (int decade = 0; decade <= kShareDecades; decade += 2) {
        const double y = top + kChartHeight * decade / kShareDecades;
        out += rect(left, y, kChartWidth, 0.5, "#d0d0d0");
        out += text(left + kChartWidth + 2, y + 3, decade == 0 ? "100%" : printed("%g%%", std::pow(10.0, 2 - decade)),
                    " font-size=\"8\"");
    }
    const double slot = kChartWidth / Histogram::kBuckets;
    for (int b = 0; b < Histogram::kBuckets; ++b) {
        const double x = left + slot * b;
        const std::pair<const Histogram *, const char *> bars[] = {{&h, kThisColour}, {&ideal, kIdealColour}};
        for (int k = 0; k < 2; ++k) {
            const double share = bars[k].first->share(b);
            if (share == 0) continue;
            const double height = std::max(1.0, kChartHeight * (1 + std::log10(share) / kShareDecades));
            out += rect(x + 3 + k * (slot - 6) / 2, bottom - height, (slot - 6) / 2, height, bars[k].second);
        }
        // Every other label a row lower, so that neighbours cannot touch.
        out += text(x + slot / 2, bottom + 11 + 9 * (b % 2), Histogram::label(b), " font-size=\"9\" text-anchor=\"middle\"");
    }
    return out + small(left, bottom + 36, printed("mean %.2f slots, an ideal hash's %.2f", h.mean(), ideal.mean()));
}

// The largest groups as bars as long as their sizes allow, each labelled
// with its hash, its size and its first keys.
std::string groups(const TableReport &r, double &y) {
    std::string out = text(kLeft, y,
                           printed("shared-hash groups: %" PRIu64 " (a random hash: %.3g)%s", r.hashGroups,
                                   r.ideal.hashGroups, r.largestGroups.empty() ? "" : "; the largest:"));
    y += 8;
    const uint64_t largest = r.largestGroups.empty() ? 1 : r.largestGroups.front().size;
    for (size_t g = 0; g < r.largestGroups.size() && g < kGroupsDrawn; ++g) {
        const HashGroup &group = r.largestGroups[g];
        out += rect(kLeft, y, std::max(1.0, 300.0 * static_cast<double>(group.size) / static_cast<double>(largest)),
                    kGroupRow - 3, kGroupColour);
        std::string label = printed("0x%08X  %" PRIu64 " keys:", group.hash, group.size);
        for (const char *key : group.examples) label += " " + listedKey(key, true);
        out += text(kLeft + 310, y + kGroupRow - 4, label, " font-size=\"10\"");
        y += kGroupRow;
    }
    return out;
}

}  // namespace

std::string xmlText(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                if (text.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < text.size() &&
                    (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
                    out += printed("\\xEF\\xBF\\x%02X", static_cast<unsigned char>(text[i + 2]));
                    i += 2;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string svgPicture(const TableReport &r) {
    double y = 20;
    std::string body = text(kLeft, y,
                            printed("%" PRIu64 " keys in %u slots, load %.3f: ", r.distinct, r.slotCount, r.loadFactor) +
                                verdictOf(r),
                            " font-size=\"14\" font-weight=\"bold\"");
    for (const std::string &problem : r.problems) body += small(kLeft + 10, y += 15, problem);
    y += 26;
    body += strip(r, y);
    body += small(kLeft, y, "share of searches, log scale; blue: this table, grey: a table of the same size filled by an ideal hash");
    y += 30;
    body += chart(kLeft, y, "hits: slots inspected, one per distinct key", r.hitPerKey, r.ideal.hit);
    body += chart(kLeft + kChartWidth + 60, y, "misses: slots inspected, one per home slot", r.miss, r.ideal.miss);
    y += kChartHeight + 66;
    body += groups(r, y);
    y += 10;
    return printed("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"%.0f\" "
                   "viewBox=\"0 0 800 %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
                   y, y) +
           rect(0, 0, 800, y, "#ffffff") + body + "</svg>\n";
}
