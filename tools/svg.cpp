// SPDX-License-Identifier: MIT
// svg.cpp - see svg.h.
#include "svg.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "escape.h"
#include "printed.h"

namespace {

// Builds an SVG picture of a hash table report as one string. svgPicture sizes the page, paints a
// white background, then appends the strip, the two histograms and the list of shared-hash groups.
// The parts share no state: each places itself by the fixed coordinates below. Words pass through
// text(), which escapes them for XML, and shapes through rect(). SVG paints later elements over
// earlier ones, so the background has to come first.
constexpr double kLeft = 20, kWidth = 760;  // the drawing area, in pixels
constexpr double kStripTop = 50, kStripHeight = 40;
// These positions must agree with the offsets used in the functions. The strip ends at y 90 and
// its legends reach 154, the colour key sits at 166, chart titles at 182, bars end at 340 and the
// means stand at 366, above the groups at 400. Two charts of 360 with a gap of 40 fill kWidth.
constexpr double kChartsTop = 190, kChartHeight = 150, kChartWidth = 360;
constexpr double kGroupsTop = 400, kGroupRow = 14;
// Used both for the page height in svgPicture and for the loop in groups(); the two must stay the
// same or rows fall off the page.
constexpr size_t kGroupsDrawn = 20;
constexpr size_t kHomesMarked = 50;
constexpr const char *kThisColour = "#1f4e9a", *kIdealColour = "#b0b0b0", *kRunColour = "#d62728",
                     *kGroupColour = "#ff7f0e";


// Only `content` is escaped. `attributes` goes into the tag as it stands, so it must be
// well-formed and begin with a space.
std::string text(double x, double y, const std::string &content, const char *attributes = "") {
    return printed("<text x=\"%.1f\" y=\"%.1f\"%s>", x, y, attributes) + xmlText(content) + "</text>\n";
}

std::string rect(double x, double y, double width, double height, const char *fill, const char *more = "") {
    return printed("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"%s/>\n", x, y, width,
                   height, fill, more);
}

// The result is not yet escaped for XML; it has to go through text().
std::string key(const char *bytes) { return printableName(bytes, std::strlen(bytes), true); }

// The x of slot `slot` on the strip.
double slotX(const TableReport &r, uint64_t slot) {
    // Passing slotCount itself gives the right edge, 780, so ends of ranges can be converted too.
    // Slot 1024 of 4096 lands at 20 + 760 / 4 = 210. slotCount must not be zero.
    return kLeft + kWidth * static_cast<double>(slot) / static_cast<double>(r.slotCount);
}

// The strip: each cell shaded by its share of occupied slots (equal
// neighbours drawn as one rectangle), the longest runs marked below it in
// red and numbered, and the home slots of the largest shared-hash groups
// in orange.
std::string strip(const TableReport &r) {
    std::string out = text(kLeft, kStripTop - 8, "slot array: slot 0 at the left; the darker, the fuller");
    out += rect(kLeft, kStripTop, kWidth, kStripHeight, "#ffffff", " stroke=\"#808080\"");
    const double cell = kWidth / static_cast<double>(r.strip.size());
    for (size_t c = 0; c < r.strip.size();) {
        // Cells are compared by whole percent, so 0.501 and 0.504 join into one rectangle, and a
        // share below half a percent rounds to 0 and is left white.
        const long shade = std::lround(r.strip[c] * 100);
        size_t end = c + 1;
        while (end < r.strip.size() && std::lround(r.strip[end] * 100) == shade) ++end;
        if (shade != 0) {
            out += rect(kLeft + cell * static_cast<double>(c), kStripTop, cell * static_cast<double>(end - c),
                        kStripHeight, kThisColour, printed(" fill-opacity=\"%.2f\"", shade / 100.0).c_str());
        }
        c = end;
    }
    const double runsTop = kStripTop + kStripHeight + 4;
    for (size_t i = 0; i < r.longestRuns.size(); ++i) {
        const Run &run = r.longestRuns[i];
        // A run that wraps past the last slot is drawn in two parts.
        const uint64_t end = std::min<uint64_t>(run.first + run.length, r.slotCount);
        for (const auto &part : {std::make_pair(uint64_t{run.first}, end),
                                std::make_pair(uint64_t{0}, run.first + run.length - end)}) {
            if (part.second <= part.first) continue;
            const double x = slotX(r, part.first);
            // At least two pixels wide, since a short run in a big table would otherwise be too
            // thin to see.
            out += rect(x, runsTop, std::max(2.0, slotX(r, part.second) - x), 8, kRunColour);
        }
        // The number stands under the run's first slot and matches the one in the legend below, as
        // both are i + 1.
        out += text(slotX(r, run.first), runsTop + 20, std::to_string(i + 1), " font-size=\"10\"");
    }
    const double homesTop = runsTop + 24;
    // Masking gives the home slot only because slotCount is a power of two: with 1024 slots, hash
    // 0x12345 & 0x3FF is slot 837.
    const uint32_t mask = r.slotCount - 1;
    for (size_t g = 0; g < r.largestGroups.size() && g < kHomesMarked; ++g)
        out += rect(slotX(r, r.largestGroups[g].hash & mask), homesTop, 1.5, 8, kGroupColour);
    // The first run follows a comma and later ones a semicolon, as in "red: the longest runs, 1:
    // 50 slots; 2: 41 slots".
    std::string legend = "red: the longest runs";
    for (size_t i = 0; i < r.longestRuns.size(); ++i)
        legend += printed("%s %zu: %" PRIu64 " slots", i == 0 ? "," : ";", i + 1, r.longestRuns[i].length);
    out += text(kLeft, homesTop + 22, legend, " font-size=\"11\"");
    out += text(kLeft, homesTop + 36, "orange: home slots of the largest shared-hash groups", " font-size=\"11\"");
    return out;
}

// A histogram's buckets as pairs of bars, this table's and an ideal
// hash's, each as tall as its share of the searches allows; a share too
// small to see is drawn one pixel tall.
std::string chart(double left, const std::string &title, const Histogram &h, const Histogram &ideal) {
    std::string out = text(left, kChartsTop - 8, title);
    const double bottom = kChartsTop + kChartHeight;
    out += rect(left, bottom, kChartWidth, 1, "#000000");
    // Here `slot` is the width of one bucket's column, not a table slot. Three pixels stay free on
    // each side and the two bars halve the rest.
    const double slot = kChartWidth / Histogram::kBuckets;
    for (int b = 0; b < Histogram::kBuckets; ++b) {
        const double x = left + slot * b;
        const std::pair<const Histogram *, const char *> bars[] = {{&h, kThisColour}, {&ideal, kIdealColour}};
        for (int k = 0; k < 2; ++k) {
            const Histogram &of = *bars[k].first;
            // An empty bucket gets no bar, so the one-pixel minimum below still tells a rare
            // length from one that never occurred.
            if (of.counts[b] == 0) continue;
            // A share of 0.25 gives 37.5 pixels. SVG's y grows downwards, so the bar starts at
            // bottom - height to stand on the axis.
            const double height = std::max(1.0, of.share(b) * kChartHeight);
            out += rect(x + 3 + k * (slot - 6) / 2, bottom - height, (slot - 6) / 2, height, bars[k].second);
        }
        out += text(x + slot / 2, bottom + 12, Histogram::label(b), " font-size=\"9\" text-anchor=\"middle\"");
    }
    out += text(left, bottom + 26, printed("mean %.2f slots (ideal %.2f)", h.mean(), ideal.mean()),
                " font-size=\"11\"");
    return out;
}

// The largest groups as bars as long as their sizes allow, each labelled
// with its hash, its size and its first key.
std::string groups(const TableReport &r) {
    std::string out = text(kLeft, kGroupsTop,
                           printed("shared-hash groups: %" PRIu64 " (a random hash: %.3g); the largest:", r.hashGroups,
                                   r.ideal.hashGroups));
    // The first group sets the scale, so the list must be sorted largest first or a bar would run
    // past 300 pixels into the labels. The 1 for an empty list only avoids calling front() on it.
    const uint64_t largest = r.largestGroups.empty() ? 1 : r.largestGroups.front().size;
    for (size_t g = 0; g < r.largestGroups.size() && g < kGroupsDrawn; ++g) {
        const HashGroup &group = r.largestGroups[g];
        const double y = kGroupsTop + 8 + kGroupRow * static_cast<double>(g);
        // With a largest group of 120 keys, one of 30 gets 75 pixels.
        out += rect(kLeft, y, std::max(1.0, 300.0 * static_cast<double>(group.size) / static_cast<double>(largest)),
                    kGroupRow - 3, kGroupColour);
        // front() requires each group to carry at least one example key.
        out += text(kLeft + 310, y + kGroupRow - 4,
                    printed("0x%08X  %" PRIu64 " keys  ", group.hash, group.size) + key(group.examples.front()),
                    " font-size=\"10\"");
    }
    return out;
}

}  // namespace

// Both quotes are replaced too, so the result also fits inside an attribute value. Bytes not
// handled here are copied unchanged, which keeps UTF-8 sequences whole.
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
                // EF BF BE and EF BF BF encode U+FFFE and U+FFFF, which XML 1.0 does not allow
                // even escaped, so they are spelled out as visible \x text. A sequence cut short
                // by the end of the string is copied as it is.
                if (text.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < text.size() &&
                    (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
                    // The cast keeps a negative char from being widened to FFFFFFBE.
                    out += printed("\\xEF\\xBF\\x%02X", static_cast<unsigned char>(text[i + 2]));
                    // Skips two bytes here and the third with the loop's ++i.
                    i += 2;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string svgPicture(const TableReport &r) {
    const size_t drawnGroups = std::min(r.largestGroups.size(), kGroupsDrawn);
    // Twenty groups give 420 + 14 * 20 = 700 pixels; the last bar ends at 685.
    const double height = kGroupsTop + 20 + kGroupRow * static_cast<double>(drawnGroups);
    std::string out = printed("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"%.0f\" "
                              "viewBox=\"0 0 800 %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
                              height, height);
    out += rect(0, 0, 800, height, "#ffffff");
    out += text(kLeft, 20,
                printed("%" PRIu64 " keys in %u slots, load %.3f: ", r.distinct, r.slotCount, r.loadFactor) +
                    verdictOf(r),
                " font-size=\"14\" font-weight=\"bold\"");
    out += strip(r);
    out += chart(kLeft, "hits: slots inspected, per distinct key", r.hitPerKey, r.ideal.hit);
    out += chart(kLeft + kChartWidth + 40, "misses: slots inspected, per home slot", r.miss, r.ideal.miss);
    out += text(kLeft, kChartsTop - 24, "blue: this table; grey: a table of the same size filled by an ideal hash", " font-size=\"11\"");
    out += groups(r);
    return out + "</svg>\n";
}
