// SPDX-License-Identifier: MIT
// The module of this tree ("after") against the module of an earlier
// revision ("before"), both in this one binary, on the workload of
// workload.h.  The build compiles the earlier revision's source with its
// four functions renamed zelBaseline*; the table record and entry layout
// are part of the interface and the same in both.
//
// BENCH_AB_ROUNDS=R (default 1) runs each case's benchmarks R times over,
// "before" first in odd rounds and "after" first in even ones, so that the
// two sides of a case run close in time and neither always runs first.
#include <cstdlib>
#include <string>
#include <vector>

#include "workload.h"

HASHTAB_BENCH_MODULE_COPY(Baseline)

namespace {

constexpr char kBefore[] = "before", kAfter[] = "after";
using Before = bench::ModuleTable<kBefore, zelBaselineHashTableInit, zelBaselineHashSlot,
                                  zelBaselineHashIntern, zelBaselineHashTableFree>;
using After = bench::ModuleTable<kAfter, zelHashTableInit, zelHashSlot, zelHashIntern, zelHashTableFree>;

}  // namespace

int main(int argc, char **argv) {
    const char *env = std::getenv("BENCH_AB_ROUNDS");
    const int rounds = env != nullptr ? std::stoi(env) : 1;
    benchmark::AddCustomContext("baseline", HASHTAB_BASELINE_COMMIT);
    static const std::vector<bench::KeySet> sets = bench::keySets();
    for (const bench::KeySet &set : sets) {
        for (int64_t n : bench::sizes(set)) {
            for (int round = 0; round < rounds; ++round) {
                if (round % 2 != 0) bench::registerOps<After>(set, n);
                bench::registerOps<Before>(set, n);
                if (round % 2 == 0) bench::registerOps<After>(set, n);
            }
        }
    }
    return bench::runBenchmarks(argc, argv);
}
