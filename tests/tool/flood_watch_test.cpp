// SPDX-License-Identifier: MIT
// Tests of FloodWatch: which windows of table searches it judges long.
#include "table/flood_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A run of searches, each inspecting `slots`.
struct Run {
    uint64_t searches, slots;
};

struct Case {
    std::string name;
    std::vector<Run> runs;
    bool flooded;
};

// Feeds the runs in batches of 256 searches, as the tool's line loop
// does; returns whether any window was judged flooded.
bool judged(const std::vector<Run> &runs) {
    FloodWatch watch;
    uint64_t searches = 0, slots = 0;
    bool flooded = false;
    for (const Run &run : runs) {
        for (uint64_t done = 0; done < run.searches; done += 256) {
            searches += 256;
            slots += 256 * run.slots;
            watch.after(searches, slots);
            flooded = flooded || watch.flooded();
        }
    }
    return flooded;
}

TEST(FloodWatch, JudgesEachWindowOfSearchesByItsMean) {
    const Case cases[] = {
        {"cheap searches", {{40960, 3}}, false},
        // Each window counts its own slots: 100 windows of 3 slots a
        // search are never flooded, however many slots came before.
        {"many windows of cheap searches", {{409600, 3}}, false},
        {"above the mean of 256", {{4096, 300}}, true},
        {"a mean of exactly 256 is not above it", {{4096, 256}}, false},
        // A burst that one window of 4096 averages out.
        {"a burst of 1024 in a window of cheap ones", {{1024, 1000}, {3072, 1}}, false},
        // The window moves on: cheap searches before do not dilute a flood.
        {"a flood after many cheap searches", {{40960, 1}, {4096, 300}}, true},
    };
    for (const Case &c : cases) EXPECT_EQ(judged(c.runs), c.flooded) << c.name;
}

}  // namespace
