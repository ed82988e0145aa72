// SPDX-License-Identifier: MIT
// The module against the floor of its own design (floor_table.h): the same
// tables, slot for slot, built and searched by the mandatory work alone.
// Prints module / floor per operation, for the module as built (its kernel
// chosen at load time where it is) and, where the processor has AVX2, for
// a copy of the module built for AVX2 as a whole (-mavx2, the kernel fixed).
//
// Before timing a case, it checks that the floor does what the module does:
// the module's kernel, the same slot array after a build (either walk), the
// same slot for every hit and miss (inlined or called), and the same number
// of mallocs and frees.  A mismatch ends the program.  Every variant's
// lookups then search one table, built by the module.
//
// Each round runs every variant of a case once, in reverse order every other
// round; the fastest round of each counts, and the spread is how far the
// fastest of the odd and of the even rounds disagree (ab_report.py's noise).
// Environment: FLOOR_SIZES (1000,10000,100000), FLOOR_SETS (every key set),
// FLOOR_ROUNDS (7), FLOOR_SAMPLE (seconds a variant runs in a round, 0.02).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "floor_table.h"
#include "hash_kernels.h"
#include "workload.h"

#if HASHTAB_BENCH_FIXED_AVX2
HASHTAB_BENCH_MODULE_COPY(Fixed)
#endif

namespace {

[[noreturn]] void mismatch(const std::string &what) {
    std::fprintf(stderr, "floor: %s\n", what.c_str());
    std::exit(1);
}

// The module and its AVX2 copy, by their four functions.
struct Module {
    const char *name;
    int (*init)(zelHashTable *);
    zelHashEntry **(*slot)(const zelHashTable *, const char *);
    int (*intern)(zelHashTable *, const char *, void *);
    void (*release)(zelHashTable *);

    void build(zelHashTable *table, const std::vector<const char *> &keys) const {
        if (init(table) != zelStatusSuccess) std::abort();
        for (const char *key : keys)
            if (intern(table, key, bench::valueFor(key)) != zelStatusSuccess) std::abort();
    }
};

// The floor this processor's kernel gives.
struct Floor {
    const char *(*kernelName)();
    void (*buildPlain)(zelHashTable *, const char *const *, size_t);
    void (*buildPrefetched)(zelHashTable *, const char *const *, size_t);
    void (*release)(zelHashTable *);
    size_t (*countPresent)(const zelHashTable *, const char *const *, size_t);
    zelHashEntry **(*slotOf)(const zelHashTable *, const char *);
};
#define HASHTAB_FLOOR(space)                                                                        \
    Floor {                                                                                         \
        space::kernelName, space::buildPlain, space::buildPrefetched, space::release,              \
            space::countPresent, space::slotOf                                                      \
    }

Floor floorForThisProcessor() {
#if ZEL_HASH_CHOOSE_AT_LOAD && HASHTAB_BENCH_FLOOR_AVX2
    if (zel_hash::chosenKernel() == zel_hash::Kernel{zel_hash::hashAvx2}) return HASHTAB_FLOOR(floor_avx2);
#endif
    return HASHTAB_FLOOR(floor_baseline);
}

// The kernel the module runs here, by its own choice.
const char *moduleKernel() {
    const zel_hash::Kernel kernel = zel_hash::chosenKernel();
    if (kernel == zel_hash::Kernel{zel_hash::hashPortable}) return "portable";
#if ZEL_HASH_HAVE_SSE2
    if (kernel == zel_hash::Kernel{zel_hash::hashSse2}) return "sse2";
#endif
    return "avx2";
}

// The counters, and the key of each slot.
struct Layout {
    uint32_t slotCount, growLimit, entryCount;
    std::vector<const char *> keys;
    bool operator!=(const Layout &other) const {
        return slotCount != other.slotCount || growLimit != other.growLimit || entryCount != other.entryCount ||
               keys != other.keys;
    }
};
Layout layout(const zelHashTable &table) {
    Layout out{table.slotCount, table.growLimit, table.entryCount, {}};
    for (uint32_t i = 0; i < table.slotCount; ++i) out.keys.push_back(table.slots[i] ? table.slots[i]->key : nullptr);
    return out;
}

// Heap calls made by `work`.
bench::HeapCalls callsOf(const std::function<void()> &work) {
    const bench::HeapCalls before = bench::heapCalls();
    work();
    const bench::HeapCalls after = bench::heapCalls();
    return {after.allocations - before.allocations, after.frees - before.frees};
}

void check(const Module &module, const Floor &floor, const bench::Workload &w, const std::string &where) {
    zelHashTable byModule, plain, prefetched;
    const bench::HeapCalls moduleBuild = callsOf([&] { module.build(&byModule, w.stored); });
    const bench::HeapCalls floorBuild = callsOf([&] { floor.buildPlain(&plain, w.stored.data(), w.stored.size()); });
    floor.buildPrefetched(&prefetched, w.stored.data(), w.stored.size());
    if (moduleBuild.allocations != floorBuild.allocations || moduleBuild.frees != floorBuild.frees)
        mismatch(where + ": the floor's build makes other heap calls than the module's");
    if (layout(byModule) != layout(plain)) mismatch(where + ": the plain walk fills other slots");
    if (layout(byModule) != layout(prefetched)) mismatch(where + ": the prefetched walk fills other slots");
    for (const std::vector<const char *> *probes : {&w.hits, &w.misses}) {
        for (const char *key : *probes)
            if (floor.slotOf(&plain, key) - plain.slots != module.slot(&byModule, key) - byModule.slots)
                mismatch(where + ": a search ends at another slot: " + key);
        const size_t expected = probes == &w.hits ? probes->size() : 0;
        if (floor.countPresent(&plain, probes->data(), probes->size()) != expected)
            mismatch(where + ": the inlined search finds other keys");
    }
    const bench::HeapCalls moduleFree = callsOf([&] { module.release(&byModule); });
    const bench::HeapCalls floorFree = callsOf([&] { floor.release(&plain); });
    if (moduleFree.frees != floorFree.frees) mismatch(where + ": the floor's release frees other blocks");
    floor.release(&prefetched);
}

using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One variant of a case: runs it `reps` times, returns the seconds timed.
using Run = std::function<double(int reps)>;

// Searches for every key, `reps` times over; present(key) is one search.
template <typename Present>
Run timedLookups(const std::vector<const char *> &keys, Present present) {
    return [&keys, present](int reps) {
        size_t found = 0;
        const Clock::time_point start = Clock::now();
        for (int r = 0; r < reps; ++r)
            for (const char *key : keys) found += present(key);
        const Clock::duration took = Clock::now() - start;
        benchmark::DoNotOptimize(found);
        return seconds(took);
    };
}

// Builds a table `reps` times, timing the builds and not the releases.
template <typename Build>
Run timedBuilds(Build build, void (*release)(zelHashTable *)) {
    return [build, release](int reps) {
        double took = 0;
        for (int r = 0; r < reps; ++r) {
            zelHashTable table;
            const Clock::time_point start = Clock::now();
            build(&table);
            took += seconds(Clock::now() - start);
            release(&table);
        }
        return took;
    };
}

struct Variant {
    std::string name;
    Run run;
    std::vector<double> ns;  // per operation, one per round
};

double fastest(const std::vector<double> &ns, int parity) {
    double best = 1e300;
    for (size_t i = 0; i < ns.size(); ++i)
        if (parity < 0 || static_cast<int>(i % 2) == parity) best = std::min(best, ns[i]);
    return best;
}

// Times the variants of one case, interleaved; ns per operation of `ops` operations a run.
void timeCase(std::vector<Variant> &variants, size_t ops, int rounds, double sample) {
    const double once = variants[0].run(1);
    const int reps = std::max(1, static_cast<int>(sample / std::max(once, 1e-9)));
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < variants.size(); ++k) {
            Variant &v = variants[round % 2 == 0 ? k : variants.size() - 1 - k];
            v.ns.push_back(v.run(reps) * 1e9 / (static_cast<double>(reps) * static_cast<double>(ops)));
        }
    }
}

// module / floor and its spread.
std::string ratio(const Variant &module, const Variant &floor) {
    const double r = fastest(module.ns, -1) / fastest(floor.ns, -1);
    if (module.ns.size() < 2) return std::to_string(r).substr(0, 4);
    const double odd = fastest(module.ns, 1) / fastest(floor.ns, 1), even = fastest(module.ns, 0) / fastest(floor.ns, 0);
    char cell[64];
    std::snprintf(cell, sizeof cell, "%.2f (%.2f–%.2f)", r, std::min(odd, even), std::max(odd, even));
    return cell;
}

std::vector<std::string> split(const std::string &list) {
    std::vector<std::string> out;
    for (size_t start = 0; start <= list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) out.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

std::string env(const char *name, const char *otherwise) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : otherwise;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);  // for the key sets' context lines only
    const std::vector<std::string> sizes = split(env("FLOOR_SIZES", "1000,10000,100000"));
    const std::string sets = env("FLOOR_SETS", "short,long,identifiers,paths");
    const int rounds = std::stoi(env("FLOOR_ROUNDS", "7"));
    const double sample = std::stod(env("FLOOR_SAMPLE", "0.02"));

    const Floor floor = floorForThisProcessor();
    if (std::string(floor.kernelName()) != moduleKernel())
        mismatch(std::string("the floor's kernel is ") + floor.kernelName() + ", the module's " + moduleKernel());
    std::vector<Module> modules = {{"module", zelHashTableInit, zelHashSlot, zelHashIntern, zelHashTableFree}};
#if HASHTAB_BENCH_FIXED_AVX2
    if (zel_hash::cpuHasAvx2())
        modules.push_back({"fixed AVX2", zelFixedHashTableInit, zelFixedHashSlot, zelFixedHashIntern, zelFixedHashTableFree});
#endif
    const bool fixed = modules.size() > 1;

    std::printf("Kernel %s. module: this build, its kernel chosen as it chooses; fixed AVX2: the module built with"
                " -mavx2; floor: the mandatory work alone (bench/floor_table.h).\n",
                moduleKernel());
    std::printf("Fastest of %d interleaved rounds; (low–high) is the ratio from the odd and from the even rounds.\n\n",
                rounds);
    std::printf("| op | keys | N | module ns | %sfloor ns | module ÷ floor | %sother floor | module ÷ other |\n",
                fixed ? "fixed AVX2 ns | " : "", fixed ? "fixed ÷ floor | module ÷ fixed | " : "");
    std::printf("|---|---|---|---|---|---|---|---|%s\n", fixed ? "---|---|---|" : "");

    for (const bench::KeySet &set : bench::keySets()) {
        if (sets.find(set.name) == std::string::npos) continue;
        for (const std::string &size : sizes) {
            const size_t n = std::min<size_t>(std::stoull(size), set.largest);
            const bench::Workload &w = bench::workload(set, n);
            const std::string where = set.name + "/" + std::to_string(n);
            for (const Module &module : modules) check(module, floor, w, where + " (" + module.name + ")");

            // The table every variant's lookups search, the same record and
            // the same blocks, so that none is favoured by where its blocks lie.
            zelHashTable searched;
            modules[0].build(&searched, w.stored);

            for (const char *op : {"build", "hit", "miss", "stream"}) {
                const std::string operation = op;
                const bool lookup = operation == "hit" || operation == "miss";
                const std::vector<const char *> &keys =
                    operation == "hit" ? w.hits : operation == "miss" ? w.misses : operation == "build" ? w.stored : w.stream;
                std::vector<Variant> variants;
                for (size_t m = 0; m < modules.size(); ++m) {
                    const Module module = modules[m];
                    if (lookup) {
                        const zelHashTable *table = &searched;
                        variants.push_back({module.name, timedLookups(keys, [module, table](const char *key) {
                                                return *module.slot(table, key) != nullptr;
                                            }), {}});
                    } else {
                        variants.push_back({module.name, timedBuilds([module, &keys](zelHashTable *t) { module.build(t, keys); },
                                                                     module.release), {}});
                    }
                }
                if (lookup) {
                    const zelHashTable *table = &searched;
                    variants.push_back({"floor, inlined", [floor, table, &keys](int reps) {
                                            size_t present = 0;
                                            const Clock::time_point start = Clock::now();
                                            for (int r = 0; r < reps; ++r) present += floor.countPresent(table, keys.data(), keys.size());
                                            const Clock::duration took = Clock::now() - start;
                                            benchmark::DoNotOptimize(present);
                                            return seconds(took);
                                        }, {}});
                    variants.push_back({"floor, called", timedLookups(keys, [floor, table](const char *key) {
                                            return *floor.slotOf(table, key) != nullptr;
                                        }), {}});
                } else {
                    for (auto build : {floor.buildPrefetched, floor.buildPlain}) {
                        const char *name = build == floor.buildPrefetched ? "floor, walk prefetched" : "floor, walk plain";
                        variants.push_back({name, timedBuilds([build, &keys](zelHashTable *t) { build(t, keys.data(), keys.size()); },
                                                              floor.release), {}});
                    }
                }
                timeCase(variants, keys.size(), rounds, sample);
                const Variant &module = variants[0];
                const Variant &floorMain = variants[modules.size()], &floorOther = variants[modules.size() + 1];
                std::printf("| %s | %s | %zu | %.1f | ", op, set.name.c_str(), n, fastest(module.ns, -1));
                if (fixed) std::printf("%.1f | ", fastest(variants[1].ns, -1));
                std::printf("%.1f | %s | ", fastest(floorMain.ns, -1), ratio(module, floorMain).c_str());
                if (fixed) std::printf("%s | %s | ", ratio(variants[1], floorMain).c_str(), ratio(module, variants[1]).c_str());
                std::printf("%s %.1f | %s |\n", floorOther.name.c_str() + 7, fastest(floorOther.ns, -1),
                            ratio(module, floorOther).c_str());
                std::fflush(stdout);
            }
            modules[0].release(&searched);
        }
    }
    return 0;
}
