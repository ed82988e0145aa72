// SPDX-License-Identifier: MIT
// svg.cpp - see svg.h.
#include "output/svg.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "text/escape.h"
#include "text/printed.h"

namespace {

constexpr double kCanvas = 800;             // the picture's width, in pixels
constexpr double kLeft = 20, kWidth = 760;  // the drawing area
constexpr double kRight = kLeft + kWidth;
constexpr double kStripHeight = 40, kRunsHeight = 30;
constexpr double kChartHeight = 150, kChartWidth = 340;
constexpr double kRow = 14;  // a row of the shared-hash panel
constexpr size_t kGroupsDrawn = 10;
constexpr size_t kHomesMarked = 50;
// The histograms' log scale runs from this share of the searches to all.
constexpr int kShareDecades = 6;
// The group-size chart's log scale starts at the smallest figure shown.
constexpr double kFewestGroups = kSmallestPlainFigure;
constexpr double kSizeBarWidth = 150;
constexpr const char *kThisColour = "#1f4e9a", *kIdealColour = "#b0b0b0", *kRunColour = "#d62728",
                     *kMarkerColour = "#8b0000", *kGroupColour = "#ff7f0e", *kOtherGroupsColour = "#ffbf80",
                     *kLowColour = "#7b3fa0";

// How a label is set: its size in pixels, whether in the monospaced font
// (keys and hashes, whose width is then known), bold, and its anchor.
struct Font {
    double size = 12;
    bool mono = false, bold = false;
    const char *anchor = "start";
};

// The width `shown` takes at most in `font`: DejaVu Sans, the usual
// sans-serif, averages under 0.62 em for text and digits, DejaVu Sans Mono
// is 0.602 em a character; characters of East Asian width take 1 em.
double widthOf(const std::string &shown, const Font &font) {
    double ems = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(shown.data());
    const auto *const end = p + shown.size();
    while (p < end) {
        const size_t n = std::max<size_t>(1, utf8SequenceLength(p, end));
        // Three and four bytes hold the wide scripts; two, the Latin,
        // Greek and Cyrillic letters, a little wider than ASCII's.
        ems += n >= 3 ? 1.0 : n == 2 ? 0.7 : font.mono ? 0.61 : 0.62;
        p += n;
    }
    return ems * font.size;
}

// A label at (x, y) in `font`, squeezed across if it would pass
// `right`, so that it stays inside; its text is escaped for XML.
std::string label(double x, double y, const std::string &content, const Font &font, double right = kCanvas - 4) {
    std::string attributes = printed(" font-size=\"%g\"", font.size);
    if (font.mono) attributes += " font-family=\"monospace\"";
    if (font.bold) attributes += " font-weight=\"bold\"";
    if (std::strcmp(font.anchor, "start") != 0) attributes += printed(" text-anchor=\"%s\"", font.anchor);
    const double width = widthOf(content, font);
    const double left = std::strcmp(font.anchor, "middle") == 0 ? x - width / 2
                        : std::strcmp(font.anchor, "end") == 0  ? x - width
                                                                : x;
    if (left + width <= right) {
        return printed("<text x=\"%.1f\" y=\"%.1f\"%s>", x, y, attributes.c_str()) + xmlText(content) + "</text>\n";
    }
    // Squeezed from its left end, which stays where it was.
    const double scale = std::max(0.01, (right - left) / width);
    return printed("<text transform=\"translate(%.1f %.1f) scale(%.4f 1)\" x=\"%.1f\" y=\"0\"%s>", left, y, scale,
                   x - left, attributes.c_str()) +
           xmlText(content) + "</text>\n";
}

Font sized(double size) {
    Font font;
    font.size = size;
    return font;
}

std::string rect(double x, double y, double width, double height, const char *fill, const char *more = "") {
    return printed("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"%s/>\n", x, y, width,
                   height, fill, more);
}

// The x of slot `slot` on the strip.
double slotX(const TableReport &r, uint64_t slot) {
    return kLeft + kWidth * static_cast<double>(slot) / static_cast<double>(r.slotCount);
}

// Cells drawn as rectangles, neighbours of equal `level` (0 for none) as
// one, each drawn by `draw`.
template <class Cell, class Level, class Draw>
void cellRuns(const std::vector<Cell> &cells, double left, double width, std::string &out, Level level, Draw draw) {
    const double cell = width / static_cast<double>(cells.size());
    for (size_t c = 0; c < cells.size();) {
        const long of = level(cells[c]);
        size_t end = c + 1;
        while (end < cells.size() && level(cells[end]) == of) ++end;
        if (of != 0) out += draw(left + cell * static_cast<double>(c), cell * static_cast<double>(end - c), of);
        c = end;
    }
}

// Cells shaded by their occupancy, 0 to 1, in a strip from `left`.
template <class Cell, class Occupancy>
std::string shadedStrip(const std::vector<Cell> &cells, double left, double width, double y, double height,
                        Occupancy occupancy) {
    std::string out;
    cellRuns(cells, left, width, out, [&occupancy](const Cell &cell) { return std::lround(occupancy(cell) * 100); },
             [y, height](double x, double w, long shade) {
                 return rect(x, y, w, height, kThisColour,
                             printed(" fill-opacity=\"%.2f\"", static_cast<double>(shade) / 100.0).c_str());
             });
    return out;
}

// Slot numbers under the strip: every eighth of the slots from 0, and the
// last slot at the right end.
std::string slotNumbers(const TableReport &r, double y) {
    std::string out;
    Font font = sized(9);
    for (uint64_t k = 0; k <= 8; ++k) {
        const uint64_t slot = k == 8 ? r.slotCount - 1 : k * r.slotCount / 8;
        const double x = k == 8 ? kRight : slotX(r, slot);
        out += rect(x - 0.25, y, 0.5, 4, "#606060");
        font.anchor = k == 0 ? "start" : k == 8 ? "end" : "middle";
        out += label(x, y + 13, std::to_string(slot), font);
    }
    return out;
}

// The longest runs under the red bars: each as a dark red line as long as
// its slots (two for one that wraps), numbered at its start.  A number
// that would touch one already set goes a row lower, joined to its run by
// a thin line, so that none overlap.  Advances `y` past them.
std::string runMarkers(const TableReport &r, double &y) {
    std::string out;
    const Font font = sized(10);
    const double lineY = y;
    struct Placed {
        double left, right;
        int row;
    };
    std::vector<Placed> placed;
    int rows = 0;
    for (size_t i = 0; i < r.longestRuns.size(); ++i) {
        const Run &run = r.longestRuns[i];
        const uint64_t end = run.first + run.length;
        const auto line = [&](uint64_t from, uint64_t to) {
            out += rect(slotX(r, from), lineY, std::max(1.5, slotX(r, to) - slotX(r, from)), 3, kMarkerColour);
        };
        line(run.first, std::min<uint64_t>(end, r.slotCount));
        if (end > r.slotCount) line(0, end - r.slotCount);
        const std::string number = std::to_string(i + 1);
        const double width = widthOf(number, font);
        const double left = std::min(slotX(r, run.first), kCanvas - 4 - width);
        int row = 0;
        while (std::any_of(placed.begin(), placed.end(), [&](const Placed &p) {
            return p.row == row && left < p.right + 2 && p.left < left + width + 2;
        }))
            ++row;
        placed.push_back({left, left + width, row});
        rows = std::max(rows, row + 1);
        const double textY = lineY + 13 + 11 * row;
        if (row != 0) out += rect(slotX(r, run.first) - 0.25, lineY + 3, 0.5, textY - 9 - lineY - 3, "#808080");
        out += "<g class=\"run-number\">" + label(left, textY, number, font) + "</g>\n";
    }
    y = lineY + 3 + 11 * rows + 4;
    return out;
}

// The lowest slots magnified, when they crowd: a strip of their own
// framed in purple, and a purple mark over where they lie in the strip
// above.  Advances `y` past it.
std::string lowSlotsMagnified(const TableReport &r, double stripTop, double &y) {
    const LowSlots &low = r.lowSlots;
    if (!low.crowded() || r.lowStrip.empty()) return "";
    std::string out = rect(kLeft, stripTop - 5, std::max(3.0, slotX(r, low.slots) - kLeft), 4, kLowColour);
    constexpr double kZoomWidth = 380, kZoomHeight = 16;
    out += label(kLeft, y + 10,
                 printed("purple: the lowest %u slots, %.0f times as wide: %.0f%% full, %.0f%% overall; "
                         "their keys average %.1f bytes, %.1f overall",
                         low.slots, kZoomWidth / (slotX(r, low.slots) - kLeft), 100 * low.occupancy,
                         100 * low.allOccupancy, low.meanKeyLength, low.allMeanKeyLength),
                 sized(11));
    y += 16;
    out += rect(kLeft, y, kZoomWidth, kZoomHeight, "#ffffff", printed(" stroke=\"%s\"", kLowColour).c_str());
    out += shadedStrip(r.lowStrip, kLeft, kZoomWidth, y, kZoomHeight, [](float cell) { return cell; });
    Font font = sized(9);
    out += label(kLeft, y + kZoomHeight + 11, "0", font);
    font.anchor = "end";
    out += label(kLeft + kZoomWidth, y + kZoomHeight + 11, std::to_string(low.slots - 1), font);
    y += kZoomHeight + 18;
    return out;
}

// The strip, each cell shaded by its share of occupied slots, with slot
// numbers under it; below them, a bar for each cell as tall as the longest
// run reaching into it allows on a log scale, and the longest runs
// numbered; then the home slots of the largest shared-hash groups in
// orange, and the low slots magnified when they crowd.
std::string strip(const TableReport &r, double &y) {
    std::string out = label(kLeft, y, "slot array, slot 0 at the left: the darker, the fuller", sized(12));
    y += 8;
    const double stripTop = y;
    out += rect(kLeft, y, kWidth, kStripHeight, "#ffffff", " stroke=\"#808080\"");
    out += shadedStrip(r.strip, kLeft, kWidth, y, kStripHeight,
                       [](const TableReport::StripCell &cell) { return cell.occupancy; });
    y += kStripHeight;
    out += slotNumbers(r, y);
    y += 18;
    const double runsBottom = y + kRunsHeight;
    const double scale = std::log2(static_cast<double>(std::max<uint64_t>(r.longestRun, 2)));
    cellRuns(r.strip, kLeft, kWidth, out,
             [scale](const TableReport::StripCell &cell) {
                 return cell.longestRun < 2 ? 0L : std::lround(kRunsHeight * std::log2(static_cast<double>(cell.longestRun)) / scale);
             },
             [runsBottom](double x, double width, long height) {
                 return rect(x, runsBottom - static_cast<double>(height), width, static_cast<double>(height), kRunColour,
                             " fill-opacity=\"0.6\"");
             });
    y = runsBottom + 1;
    out += runMarkers(r, y);
    const uint32_t mask = r.slotCount - 1;
    for (size_t g = 0; g < r.largestGroups.size() && g < kHomesMarked; ++g)
        out += rect(slotX(r, r.largestGroups[g].hash & mask), y, 1.5, 8, kGroupColour);
    if (r.largestGroupNamed) {
        const HashGroup &group = r.largestGroups.front();
        out += label(slotX(r, group.hash & mask) + 4, y + 8,
                     printed("the home slot of the %" PRIu64 " keys of hash 0x%08X", group.size, group.hash),
                     sized(10));
    }
    y += 12;
    out += lowSlotsMagnified(r, stripTop, y);
    y += 10;
    std::string legend =
        r.longestRun < 2 ? std::string("red: runs of occupied slots; here no two occupied slots adjoin")
                         : printed("red: the longest run in each part, log scale to %" PRIu64 " slots", r.longestRun);
    for (unsigned i = 0; i < r.longestRuns.size(); ++i)
        legend += printed("%s %u: %" PRIu64, i == 0 ? "; longest" : ",", i + 1, r.longestRuns[i].length);
    out += label(kLeft, y, legend, sized(11));
    y += 14;
    if (!r.largestGroups.empty()) {
        out += label(kLeft, y, "orange: home slots of the largest shared-hash groups", sized(11));
        y += 14;
    }
    return out;
}

// A histogram's buckets as pairs of bars, this table's and an ideal
// hash's, on a log scale of the share of searches, from 10^-kShareDecades
// to all of them; under it, the mean beside an ideal hash's.
std::string chart(double left, double top, const std::string &title, const Histogram &h, const Histogram &ideal,
                  double idealMean) {
    std::string out = label(left, top - 8, title, sized(12));
    const double bottom = top + kChartHeight;
    for (int decade = 0; decade <= kShareDecades; decade += 2) {
        const double y = top + kChartHeight * decade / kShareDecades;
        out += rect(left, y, kChartWidth, 0.5, "#d0d0d0");
        out += label(left + kChartWidth + 2, y + 3, decade == 0 ? "100%" : printed("%g%%", std::pow(10.0, 2 - decade)),
                     sized(8));
    }
    const double slot = kChartWidth / Histogram::kBuckets;
    Font bucketFont = sized(9);
    bucketFont.anchor = "middle";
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
        out += label(x + slot / 2, bottom + 11 + 9 * (b % 2), Histogram::label(b), bucketFont);
    }
    return out + label(left, bottom + 36, printed("mean %.2f slots, an ideal hash's %.2f", h.mean(), idealMean),
                       sized(11));
}

// The share of the keys that share a hash, as a bar of all the keys: the
// largest group's in orange, the other groups' in light orange.
std::string keysSharingBar(const TableReport &r, double &y) {
    std::string out = rect(kLeft, y, kWidth, 12, "#ececec");
    const double perKey = r.distinct == 0 ? 0 : kWidth / static_cast<double>(r.distinct);
    const uint64_t largest = r.largestGroups.empty() ? 0 : r.largestGroups.front().size;
    if (r.keysSharingHash > largest)
        out += rect(kLeft, y, std::max(1.0, perKey * static_cast<double>(r.keysSharingHash)), 12, kOtherGroupsColour);
    if (largest != 0) out += rect(kLeft, y, std::max(1.0, perKey * static_cast<double>(largest)), 12, kGroupColour);
    const Font font = sized(11);
    if (r.keysSharingHash == 0) {
        out += label(kLeft, y + 26, "no key shares its hash with another", font);
    } else {
        const HashGroup &group = r.largestGroups.front();
        const auto percent = [&r](uint64_t keys) {
            return plainFigure(100.0 * static_cast<double>(keys) / static_cast<double>(r.distinct));
        };
        Font caption = font;
        caption.bold = r.largestGroupNamed;
        out += label(kLeft, y + 26,
                     printed("keys that share a hash: %" PRIu64 " of %" PRIu64
                             " (%s%%); orange, the largest group: %" PRIu64 " keys (%s%%) of hash 0x%08X",
                             r.keysSharingHash, r.distinct, percent(r.keysSharingHash).c_str(), group.size,
                             percent(group.size).c_str(), group.hash),
                     caption);
    }
    y += 44;
    return out;
}

// The length on the group-size chart's log scale of `groups`, up to `top`.
double sizeBar(double groups, double top) {
    if (groups < kFewestGroups) return 0;
    return kSizeBarWidth * std::log10(groups / kFewestGroups) / std::log10(top / kFewestGroups);
}

// The groups by size, the rows that say something (groupSizeShown): this
// table's number in orange, a random hash's expected number in grey, on a
// log scale, each row with both figures.  Sets `height` to the rows'.
std::string groupSizes(const TableReport &r, double top, double &height) {
    std::string out = label(kLeft, top, "groups by size, log scale; grey: a random hash", sized(11));
    double most = 1;
    for (int b = 1; b < Histogram::kBuckets; ++b)
        most = std::max({most, static_cast<double>(r.groupSizes.counts[b]), r.ideal.groupSizes[b]});
    most = std::pow(10.0, std::ceil(std::log10(most)));
    Font keysFont = sized(10);
    keysFont.anchor = "end";
    constexpr double kBars = kLeft + 80;  // room for "129-256 keys"
    double y = top + 8;
    for (int b = 1; b < Histogram::kBuckets; ++b) {
        if (!groupSizeShown(r, b)) continue;
        const uint64_t groups = r.groupSizes.counts[b];
        const double expected = r.ideal.groupSizes[b];
        out += label(kBars - 4, y + 9, Histogram::label(b) + " keys", keysFont);
        const double mine = sizeBar(static_cast<double>(groups), most), ideal = sizeBar(expected, most);
        if (groups != 0) out += rect(kBars, y + 1, std::max(1.0, mine), 6, kGroupColour);
        if (ideal > 0) out += rect(kBars, y + 7, ideal, 4, kIdealColour);
        out += label(kBars + std::max(mine, ideal) + 4, y + 9,
                     printed("%" PRIu64 "; a random hash %s", groups, plainFigure(expected).c_str()), sized(9));
        y += kRow;
    }
    height = y - top;
    return out;
}

// The largest groups, one a row: the hash, the size and as many of the
// first keys as fit, in the monospaced font; "..." when some are left out.
std::string largestGroups(const TableReport &r, double top, double &height) {
    if (r.largestGroups.empty()) {
        height = 0;
        return "";
    }
    std::string out = label(kLeft, top, "the largest groups, with their first keys", sized(11));
    std::vector<std::string_view> keys;
    for (size_t g = 0; g < r.largestGroups.size() && g < kGroupsDrawn; ++g)
        keys.insert(keys.end(), r.largestGroups[g].examples.begin(), r.largestGroups[g].examples.end());
    const ListedNames names(keys, true, kPictureCut);
    Font font = sized(10);
    font.mono = true;
    double y = top + 8;
    for (size_t g = 0; g < r.largestGroups.size() && g < kGroupsDrawn; ++g, y += kRow) {
        const HashGroup &group = r.largestGroups[g];
        std::string row = printed("0x%08X %" PRIu64 " keys:", group.hash, group.size);
        size_t shown = 0;
        for (; shown < group.examples.size(); ++shown) {
            const std::string longer = row + " " + names.of(group.examples[shown]);
            const bool last = shown + 1 == group.examples.size() && group.size == group.examples.size();
            if (shown != 0 && widthOf(longer + (last ? "" : " ..."), font) > kCanvas - 4 - kLeft) break;
            row = longer;
        }
        if (shown < group.size) row += " ...";
        out += label(kLeft, y + 9, row, font);
    }
    height = y - top;
    return out;
}

// The shared-hash panel: their number beside a random hash's, the share
// of the keys they hold, then the groups by size and the largest groups.
std::string groups(const TableReport &r, double &y) {
    std::string out = label(kLeft, y,
                            printed("shared-hash groups: %" PRIu64 " (a random hash: %s)", r.hashGroups,
                                    plainFigure(r.ideal.hashGroups).c_str()),
                            sized(12));
    y += 8;
    out += keysSharingBar(r, y);
    double height = 0;
    out += groupSizes(r, y, height);
    y += height + 16;
    out += largestGroups(r, y, height);
    y += height + 4;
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
    Font title = sized(14);
    title.bold = true;
    std::string body =
        label(kLeft, y,
              printed("%" PRIu64 " keys in %u slots, load %.3f: ", r.distinct, r.slotCount, r.loadFactor) + verdictOf(r),
              title);
    for (size_t i = 0; i < r.problems.size(); ++i) {
        Font reason = sized(11);
        reason.bold = i == 0 && r.largestGroupNamed;
        body += label(kLeft + 10, y += 15, r.problems[i], reason);
    }
    y += 26;
    body += strip(r, y);
    body += label(kLeft, y,
                  "share of searches, log scale; blue: this table, grey: a table of the same size filled by an "
                  "ideal hash",
                  sized(11));
    y += 30;
    body += chart(kLeft, y, "hits: slots inspected, one per distinct key", r.hitPerKey, r.ideal.hit, r.ideal.hitMean);
    body += chart(kLeft + kChartWidth + 60, y, "misses: slots inspected, one per home slot", r.miss, r.ideal.miss,
                  r.ideal.missMean);
    y += kChartHeight + 66;
    body += groups(r, y);
    y += 10;
    return printed("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                   "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"12\">\n",
                   kCanvas, y, kCanvas, y) +
           rect(0, 0, kCanvas, y, "#ffffff") + body + "</svg>\n";
}
