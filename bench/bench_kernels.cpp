// SPDX-License-Identifier: MIT
// The hash kernels against each other: the hash alone of keys of 8, 32 and
// 256 bytes, and hits of 256-byte keys through the module as built (its
// kernel chosen as it chooses) and through a copy of it with the SSE2
// kernel fixed (zelSse2*), which is what a processor without AVX2 runs.
// Keys lie at every offset within a 64-byte line, as callers' keys do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hash_kernels.h"
#include "hashtab.h"
#include "workload.h"

HASHTAB_BENCH_MODULE_COPY(Sse2)

namespace {

// `count` random keys of `length` bytes, NUL-terminated in one arena, each
// starting one byte further into its line than the one before.
struct Keys {
    std::vector<char> bytes;
    std::vector<const char *> keys;
    Keys(size_t count, size_t length, uint64_t seed) {
        std::mt19937_64 rng(seed);
        std::vector<size_t> offsets;
        for (size_t i = 0; i < count; ++i) {
            bytes.resize((bytes.size() + 63) / 64 * 64 + i % 64);
            offsets.push_back(bytes.size());
            for (size_t j = 0; j < length; ++j) bytes.push_back(static_cast<char>('a' + rng() % 26));
            bytes.push_back('\0');
        }
        for (size_t offset : offsets) keys.push_back(bytes.data() + offset);
    }
};

__attribute__((noinline)) uint32_t portable(const char *key) { return zel_hash::hashPortable(key); }
__attribute__((noinline)) uint32_t sse2(const char *key) { return zel_hash::hashSse2(key); }
__attribute__((noinline, target("avx2"))) uint32_t avx2(const char *key) { return zel_hash::hashAvx2(key); }

void hash(benchmark::State &state, uint32_t (*kernel)(const char *)) {
    const Keys keys(20000, static_cast<size_t>(state.range(0)), 1);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const char *key : keys.keys) sum += kernel(key);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.keys.size()));
}

template <int (*Init)(zelHashTable *), zelHashEntry **(*Slot)(const zelHashTable *, const char *),
          int (*Intern)(zelHashTable *, const char *, void *), void (*Release)(zelHashTable *)>
void hits(benchmark::State &state) {
    const size_t length = static_cast<size_t>(state.range(0));
    const Keys stored(1000, length, 2);
    Keys copies(1000, length, 2);  // the same keys, from other buffers, shuffled
    std::shuffle(copies.keys.begin(), copies.keys.end(), std::mt19937_64(3));
    zelHashTable table;
    if (Init(&table) != zelStatusSuccess) std::abort();
    for (const char *key : stored.keys)
        if (Intern(&table, key, nullptr) != zelStatusSuccess) std::abort();
    for (auto _ : state) {
        size_t found = 0;
        for (const char *key : copies.keys) found += *Slot(&table, key) != nullptr;
        if (found != copies.keys.size()) state.SkipWithError("wrong lookup result");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * copies.keys.size()));
    Release(&table);
}

}  // namespace

int main(int argc, char **argv) {
    for (int64_t length : {8, 32, 256}) {
        benchmark::RegisterBenchmark("hash/portable", hash, portable)->Arg(length);
        benchmark::RegisterBenchmark("hash/sse2", hash, sse2)->Arg(length);
        if (zel_hash::cpuHasAvx2()) benchmark::RegisterBenchmark("hash/avx2", hash, avx2)->Arg(length);
    }
    benchmark::RegisterBenchmark("hit/module", hits<zelHashTableInit, zelHashSlot, zelHashIntern, zelHashTableFree>)
        ->Arg(256);
    benchmark::RegisterBenchmark("hit/module sse2",
                                 hits<zelSse2HashTableInit, zelSse2HashSlot, zelSse2HashIntern, zelSse2HashTableFree>)
        ->Arg(256);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("module kernel", zel_hash::chosenKernel() == zel_hash::Kernel{zel_hash::hashAvx2} ? "avx2" : "sse2");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
