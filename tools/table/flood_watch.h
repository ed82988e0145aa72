// SPDX-License-Identifier: MIT
// flood_watch.h - tells when the module's table searches have grown long:
// many keys share its hash, and each search for them steps over the
// others.  The report and --json, which keep the module's table, name that
// cause in their progress line.
#ifndef ZEL_TOOLS_FLOOD_WATCH_H
#define ZEL_TOOLS_FLOOD_WATCH_H

#include <cstdint>

class FloodWatch {
public:
    // Searches are judged a window of this many at a time, flooded when
    // their mean exceeds this many slots inspected.
    static constexpr uint64_t kWindow = 4096;
    static constexpr uint64_t kMeanSlots = 256;

    // Takes the table's totals so far (KeyCounter::tableSearches() and
    // slotsInspected()), after each batch of lines.  Once a window of
    // kWindow searches or more is complete, judges it and starts the next.
    void after(uint64_t searches, uint64_t slots) {
        if (searches - windowSearches_ < kWindow) return;
        lastMean_ = (slots - windowSlots_) / (searches - windowSearches_);
        windowSearches_ = searches;
        windowSlots_ = slots;
    }

    // Whether the last window judged was flooded, and its mean.
    bool flooded() const { return lastMean_ > kMeanSlots; }
    uint64_t lastMean() const { return lastMean_; }

private:
    uint64_t windowSearches_ = 0;
    uint64_t windowSlots_ = 0;
    uint64_t lastMean_ = 0;
};

#endif
