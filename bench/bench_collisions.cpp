// SPDX-License-Identifier: MIT
// Cost of keys that share one hash.  Keys made of k blocks "Aa" or "BB"
// all hash alike, so 2^k of them form one probe run: each new key walks
// past every earlier one, and each enlargement re-walks the run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hashtab.h"

namespace {

// 2^blocks keys of 2 * blocks bytes: all of one hash, or random letters
// (whose hashes differ) for the baseline.
std::vector<std::string> keys(int blocks, bool colliding) {
    std::vector<std::string> out;
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (uint32_t bits = 0; bits < (1u << blocks); ++bits) {
        std::string key;
        for (int b = 0; b < blocks; ++b) {
            if (colliding) {
                key += (bits >> b & 1) ? "BB" : "Aa";
            } else {
                for (int c = 0; c < 2; ++c) {
                    state = state * 6364136223846793005u + 1442695040888963407u;
                    key += static_cast<char>('a' + (state >> 59) % 26);
                }
            }
        }
        out.push_back(key);
    }
    return out;
}

// Interns 2^k keys into a fresh table; reports ns per intern call.
void internAll(benchmark::State &state, bool colliding) {
    const std::vector<std::string> set = keys(static_cast<int>(state.range(0)), colliding);
    for (auto _ : state) {
        zelHashTable table;
        if (zelHashTableInit(&table) != zelStatusSuccess) std::abort();
        for (const std::string &key : set) {
            if (zelHashIntern(&table, key.c_str(), nullptr) != zelStatusSuccess) std::abort();
        }
        benchmark::DoNotOptimize(table.entryCount);
        zelHashTableFree(&table);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * set.size()));
}

}  // namespace

BENCHMARK_CAPTURE(internAll, colliding, true)->DenseRange(6, 12, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(internAll, distinct_hashes, false)->DenseRange(6, 12, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
