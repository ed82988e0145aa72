// SPDX-License-Identifier: MIT
// The workload every table benchmark runs: key sets, the keys a table of n
// keys enters and searches, and the four timed operations over any table
// adapter.
//
//   build   enter n distinct keys into a fresh table (heap use counted)
//   hit     look up every entered key, from copies in other buffers, shuffled
//   miss    look up keys of the same set that were never entered
//   stream  intern a shuffled stream in which each key occurs 8 times
//
// The module's hits and misses run a second time as batches of
// kLookupBatch keys (hashtab.hpp's findEachSlot), as table "hashtab batched".
//
// A table adapter is a class with a static kName, a constructor that makes a
// fresh table, intern(key, value) (the first value wins) and find(key).
// Keys are NUL-terminated and held by reference in arenas that outlive the
// tables.
#ifndef HASHTAB_BENCH_WORKLOAD_H
#define HASHTAB_BENCH_WORKLOAD_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "hashtab.h"
#include "hashtab.hpp"

namespace bench {

// Where a table's keys come from.  For a table of n keys (n <= largest) a
// set draws the n keys entered and the absent keys its misses search: keys
// of the same kind, distinct from every entered one.
struct KeySet {
    std::string name;  // its part of the benchmark names
    size_t largest;    // the largest table it can fill
    uint64_t seed;     // for shuffling the hits and the stream
    std::function<void(size_t n, std::vector<std::string> &entered,
                       std::vector<std::string> &absent)>
        draw;
};

// The synthetic sets "short" and "long", then the real sets "identifiers"
// and "paths", read from the files that keysets.py wrote (one key a line)
// into $BENCH_KEYSETS, or else into the build directory's bench/keysets.
// A file that cannot be read ends the program with a message.
std::vector<KeySet> keySets();

// The table sizes to run for `set`: $BENCH_SIZES (comma-separated; default
// 10^3 to 10^6), each cut to set.largest, without repeats.
std::vector<int64_t> sizes(const KeySet &set);

struct Workload {
    std::vector<const char *> stored;  // the keys entered
    std::vector<const char *> hits;    // copies of stored keys, shuffled
    std::vector<const char *> misses;  // absent keys
    std::vector<const char *> stream;  // each key 8 times, from copies, shuffled
    std::vector<char> storedBytes, copyBytes, missBytes;  // the keys' arenas
};

// The workload for (set, n), made on first use.  Only the latest one is
// kept: the large ones take hundreds of megabytes, and benchmarks run
// grouped by key set and size.
const Workload &workload(const KeySet &set, size_t n);

// Heap bytes in use through malloc, and a peak since the last reset
// (heap.cpp interposes on the C allocator to count them); and the calls so
// far: blocks asked for (malloc, calloc, realloc, aligned) and freed.
size_t heapInUse();
size_t heapPeak();
void resetHeapPeak();
struct HeapCalls {
    uint64_t allocations = 0, frees = 0;
};
HeapCalls heapCalls();

// Initialises Google Benchmark with the command line and runs what is
// registered; returns the process exit status.
int runBenchmarks(int argc, char **argv);

// ---------------------------------------------------------------------------
// The module as a table adapter, over one build of its four functions.

template <const char *Name, auto Init, auto Slot, auto Intern, auto Release>
struct ModuleTable {
    static constexpr const char *kName = Name;
    zelHashTable table;
    ModuleTable() {
        if (Init(&table) != zelStatusSuccess) std::abort();
    }
    ~ModuleTable() { Release(&table); }
    ModuleTable(const ModuleTable &) = delete;
    ModuleTable &operator=(const ModuleTable &) = delete;
    void intern(const char *key, void *value) {
        if (Intern(&table, key, value) != zelStatusSuccess) std::abort();
    }
    void *find(const char *key) const {
        const zelHashEntry *entry = *Slot(&table, key);
        return entry == nullptr ? nullptr : entry->value;
    }
};

// Declares the four functions of a copy of the module compiled with them
// renamed zel<Copy>HashTableInit and so on (bench/CMakeLists.txt makes the
// copies: the baseline revision, the AVX2 and the SSE2 build).
#define HASHTAB_BENCH_MODULE_COPY(Copy)                                                  \
    extern "C" {                                                                         \
    int zel##Copy##HashTableInit(zelHashTable *table);                                   \
    zelHashEntry **zel##Copy##HashSlot(const zelHashTable *table, const char *key);      \
    int zel##Copy##HashIntern(zelHashTable *table, const char *key, void *value);        \
    void zel##Copy##HashTableFree(zelHashTable *table);                                  \
    }

// The module this tree builds.
constexpr char kModuleName[] = "hashtab";
using CurrentTable = ModuleTable<kModuleName, zelHashTableInit, zelHashSlot, zelHashIntern, zelHashTableFree>;

// ---------------------------------------------------------------------------
// Operations.  Values differ from keys (key + 1), so GHashTable cannot take
// its shortcut of storing a set's key and value as one.

inline void *valueFor(const char *key) { return const_cast<char *>(key) + 1; }

template <typename Table>
void build(benchmark::State &state, const KeySet *set) {
    const Workload &w = workload(*set, static_cast<size_t>(state.range(0)));
    double bytesPerEntry = 0, peakBytesPerEntry = 0;
    const auto perEntry = [&w](size_t bytes) {
        return static_cast<double>(bytes) / static_cast<double>(w.stored.size());
    };
    for (auto _ : state) {
        const size_t before = heapInUse();
        resetHeapPeak();
        auto *table = new Table;
        for (const char *key : w.stored) table->intern(key, valueFor(key));
        benchmark::DoNotOptimize(table);
        state.PauseTiming();
        bytesPerEntry = perEntry(heapInUse() - before);
        peakBytesPerEntry = perEntry(heapPeak() - before);
        delete table;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.stored.size()));
    state.counters["heap_bytes_per_entry"] = bytesPerEntry;
    state.counters["peak_heap_bytes_per_entry"] = peakBytesPerEntry;
}

// Looks up every probe of a table of the set's first n keys, hits or
// misses; present(table, probes) counts the probes found.
template <typename Table, typename Present>
void timedLookups(benchmark::State &state, const KeySet *set, bool hit, Present present) {
    const Workload &w = workload(*set, static_cast<size_t>(state.range(0)));
    Table table;
    for (const char *key : w.stored) table.intern(key, valueFor(key));
    const std::vector<const char *> &probes = hit ? w.hits : w.misses;
    for (auto _ : state) {
        const size_t found = present(table, probes);
        if (found != (hit ? probes.size() : 0)) state.SkipWithError("wrong lookup result");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * probes.size()));
}

template <typename Table>
void lookups(benchmark::State &state, const KeySet *set, bool hit) {
    timedLookups<Table>(state, set, hit, [](const Table &table, const std::vector<const char *> &probes) {
        size_t found = 0;
        for (const char *key : probes) found += table.find(key) != nullptr;
        return found;
    });
}

template <typename Table>
void stream(benchmark::State &state, const KeySet *set) {
    const Workload &w = workload(*set, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto *table = new Table;
        for (const char *key : w.stream) table->intern(key, valueFor(key));
        benchmark::DoNotOptimize(table);
        state.PauseTiming();
        delete table;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.stream.size()));
}

// The module's lookups in batches of kLookupBatch keys, as a caller with
// keys in hand makes them (internstat reads lines in blocks of 256).
constexpr size_t kLookupBatch = 256;
constexpr char kBatchedName[] = "hashtab batched";

inline void batchedLookups(benchmark::State &state, const KeySet *set, bool hit) {
    timedLookups<CurrentTable>(state, set, hit, [](const CurrentTable &table, const std::vector<const char *> &probes) {
        size_t found = 0;
        for (size_t first = 0; first < probes.size(); first += kLookupBatch) {
            const size_t count = std::min(kLookupBatch, probes.size() - first);
            zel::findEachSlot(table.table, probes.data() + first, count,
                              [&found](size_t, zelHashEntry *const *slot) { found += *slot != nullptr; });
        }
        return found;
    });
}

// Registers the batched hits and misses as op/set/hashtab batched/n.
inline void registerBatchedOps(const KeySet &set, int64_t n) {
    const std::string suffix = "/" + set.name + "/" + kBatchedName;
    benchmark::RegisterBenchmark(("hit" + suffix).c_str(), batchedLookups, &set, true)->Arg(n);
    benchmark::RegisterBenchmark(("miss" + suffix).c_str(), batchedLookups, &set, false)->Arg(n);
}

// Registers the four operations on `Table` as op/set/table/n.
template <typename Table>
void registerOps(const KeySet &set, int64_t n) {
    const std::string suffix = "/" + set.name + "/" + Table::kName;
    benchmark::RegisterBenchmark(("build" + suffix).c_str(), build<Table>, &set)->Arg(n);
    benchmark::RegisterBenchmark(("hit" + suffix).c_str(), lookups<Table>, &set, true)->Arg(n);
    benchmark::RegisterBenchmark(("miss" + suffix).c_str(), lookups<Table>, &set, false)->Arg(n);
    benchmark::RegisterBenchmark(("stream" + suffix).c_str(), stream<Table>, &set)->Arg(n);
}

}  // namespace bench

#endif  // HASHTAB_BENCH_WORKLOAD_H
