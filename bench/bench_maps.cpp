// The interning table against the maps a user would pick instead, on one
// workload: NUL-terminated keys held by reference, hits looked up from
// copies in other buffers, absent keys, and a stream in which each key
// occurs 8 times.  Map types key on std::string_view, so they pay the
// strlen a C caller would.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>
#include <boost/unordered/unordered_flat_map.hpp>
#include <glib.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hashtab.h"

namespace {

// ---------------------------------------------------------------------------
// Key sets.  Each set's strings live in one arena of NUL-terminated keys.

class KeyArena {
public:
    void add(const std::string &key) {
        offsets_.push_back(bytes_.size());
        bytes_.insert(bytes_.end(), key.begin(), key.end());
        bytes_.push_back('\0');
    }
    // Pointers are taken once the arena is complete, since it may move.
    std::vector<const char *> pointers() const {
        std::vector<const char *> out;
        out.reserve(offsets_.size());
        for (size_t offset : offsets_) out.push_back(bytes_.data() + offset);
        return out;
    }

private:
    std::vector<char> bytes_;
    std::vector<size_t> offsets_;
};

enum class KeyKind { Short, Long };

// Short identifiers of 4 to 24 bytes, or path-like keys of 40 to 80 bytes.
std::string makeKey(KeyKind kind, std::mt19937_64 &rng) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    std::string key;
    if (kind == KeyKind::Short) {
        const int length = 4 + pick(21);
        key += kAlphabet[pick(52)];
        while (static_cast<int>(key.size()) < length) key += kAlphabet[pick(63)];
    } else {
        static const char *const kDirs[] = {"/usr/lib/", "/home/build/src/", "/opt/project/include/",
                                            "/var/cache/objects/"};
        key = kDirs[pick(4)];
        const int length = 40 + pick(41);
        while (static_cast<int>(key.size()) < length - 2) {
            key += kAlphabet[pick(62)];
            if (pick(9) == 0) key += '/';
        }
        key += ".h";
    }
    return key;
}

struct Workload {
    KeyArena storedArena, copyArena, missArena;
    std::vector<const char *> stored;  // the keys entered
    std::vector<const char *> hits;    // copies of stored keys, shuffled
    std::vector<const char *> misses;  // absent keys
    std::vector<const char *> stream;  // each key 8 times, from copies, shuffled
};

// The workload for (kind, n), built on first use.  Only the latest one is
// kept: the 10^6 sets are large, and benchmarks run grouped by workload.
const Workload &workload(KeyKind kind, size_t n) {
    static std::pair<KeyKind, size_t> cachedFor;
    static std::unique_ptr<Workload> cached;
    if (cached != nullptr && cachedFor == std::make_pair(kind, n)) return *cached;
    cached.reset();
    auto w = std::make_unique<Workload>();
    std::mt19937_64 rng(kind == KeyKind::Short ? 1 : 2);
    std::vector<std::string> keys;
    std::unordered_map<std::string, bool> seen;
    while (keys.size() < 2 * n) {
        std::string key = makeKey(kind, rng);
        if (seen.emplace(key, true).second) keys.push_back(std::move(key));
    }
    for (size_t i = 0; i < n; ++i) {
        w->storedArena.add(keys[i]);
        w->copyArena.add(keys[i]);
        w->missArena.add(keys[n + i]);
    }
    w->stored = w->storedArena.pointers();
    const std::vector<const char *> copies = w->copyArena.pointers();
    w->hits = copies;
    std::shuffle(w->hits.begin(), w->hits.end(), rng);
    w->misses = w->missArena.pointers();
    for (int round = 0; round < 8; ++round) w->stream.insert(w->stream.end(), copies.begin(), copies.end());
    std::shuffle(w->stream.begin(), w->stream.end(), rng);
    cachedFor = {kind, n};
    cached = std::move(w);
    return *cached;
}

}  // namespace

// ---------------------------------------------------------------------------
// Heap accounting.  The benchmark binary interposes on the C allocator, so
// every table's allocations (operator new ends in malloc, and so do GLib's)
// are counted in usable bytes, with the peak since the last reset.

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {
size_t heapNow = 0;
size_t heapPeak = 0;

void *counted(void *block) {
    if (block != nullptr) {
        heapNow += malloc_usable_size(block);
        heapPeak = std::max(heapPeak, heapNow);
    }
    return block;
}
void uncount(void *block) {
    if (block != nullptr) heapNow -= malloc_usable_size(block);
}

size_t heapInUse() { return heapNow; }
// Starts a new peak from what is in use now.
void resetHeapPeak() { heapPeak = heapNow; }
}  // namespace

extern "C" {
void *malloc(size_t bytes) { return counted(__libc_malloc(bytes)); }
void *calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }
void *realloc(void *block, size_t bytes) {
    uncount(block);
    void *moved = __libc_realloc(block, bytes);
    if (moved == nullptr && bytes != 0 && block != nullptr) {
        counted(block);  // failed: the old block stays
        return nullptr;
    }
    return counted(moved);
}
void free(void *block) {
    uncount(block);
    __libc_free(block);
}
void *memalign(size_t alignment, size_t bytes) { return counted(__libc_memalign(alignment, bytes)); }
void *aligned_alloc(size_t alignment, size_t bytes) { return memalign(alignment, bytes); }
int posix_memalign(void **out, size_t alignment, size_t bytes) {
    void *block = memalign(alignment, bytes);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}
}

namespace {

// ---------------------------------------------------------------------------
// One adapter per table: a fresh table on construction, intern (the first
// value wins) and find.  Values differ from keys (key + 1), so GHashTable
// cannot take its shortcut of storing a set's key and value as one.

struct ZelTable {
    static constexpr const char *kName = "hashtab";
    zelHashTable table;
    ZelTable() {
        if (zelHashTableInit(&table) != zelStatusSuccess) std::abort();
    }
    ~ZelTable() { zelHashTableFree(&table); }
    void intern(const char *key, void *value) {
        if (zelHashIntern(&table, key, value) != zelStatusSuccess) std::abort();
    }
    void *find(const char *key) const {
        const zelHashEntry *entry = *zelHashSlot(&table, key);
        return entry == nullptr ? nullptr : entry->value;
    }
};

template <typename Map>
struct MapTable {
    Map map;
    void intern(const char *key, void *value) { map.try_emplace(std::string_view(key), value); }
    void *find(const char *key) const {
        auto it = map.find(std::string_view(key));
        return it == map.end() ? nullptr : it->second;
    }
};
struct StdTable : MapTable<std::unordered_map<std::string_view, void *>> {
    static constexpr const char *kName = "std::unordered_map";
};
struct AbslTable : MapTable<absl::flat_hash_map<std::string_view, void *>> {
    static constexpr const char *kName = "absl::flat_hash_map";
};
struct BoostTable : MapTable<boost::unordered_flat_map<std::string_view, void *>> {
    static constexpr const char *kName = "boost::unordered_flat_map";
};

struct GlibTable {
    static constexpr const char *kName = "GHashTable";
    GHashTable *table = g_hash_table_new(g_str_hash, g_str_equal);
    ~GlibTable() { g_hash_table_destroy(table); }
    void intern(const char *key, void *value) {
        // Interning keeps the first value: insert only when absent.
        if (!g_hash_table_lookup_extended(table, key, nullptr, nullptr))
            g_hash_table_insert(table, const_cast<char *>(key), value);
    }
    void *find(const char *key) const { return g_hash_table_lookup(table, key); }
};

// ---------------------------------------------------------------------------
// Operations.

template <typename Table>
void build(benchmark::State &state, KeyKind kind) {
    const Workload &w = workload(kind, static_cast<size_t>(state.range(0)));
    double bytesPerEntry = 0, peakBytesPerEntry = 0;
    const auto perEntry = [&w](size_t bytes) {
        return static_cast<double>(bytes) / static_cast<double>(w.stored.size());
    };
    for (auto _ : state) {
        const size_t before = heapInUse();
        resetHeapPeak();
        auto *table = new Table;
        for (const char *key : w.stored) table->intern(key, const_cast<char *>(key) + 1);
        benchmark::DoNotOptimize(table);
        state.PauseTiming();
        bytesPerEntry = perEntry(heapInUse() - before);
        peakBytesPerEntry = perEntry(heapPeak - before);
        delete table;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.stored.size()));
    state.counters["heap_bytes_per_entry"] = bytesPerEntry;
    state.counters["peak_heap_bytes_per_entry"] = peakBytesPerEntry;
}

template <typename Table>
void lookups(benchmark::State &state, KeyKind kind, bool hit) {
    const Workload &w = workload(kind, static_cast<size_t>(state.range(0)));
    Table table;
    for (const char *key : w.stored) table.intern(key, const_cast<char *>(key) + 1);
    const std::vector<const char *> &probes = hit ? w.hits : w.misses;
    for (auto _ : state) {
        size_t found = 0;
        for (const char *key : probes) found += table.find(key) != nullptr;
        if (found != (hit ? probes.size() : 0)) state.SkipWithError("wrong lookup result");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * probes.size()));
}

template <typename Table>
void stream(benchmark::State &state, KeyKind kind) {
    const Workload &w = workload(kind, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto *table = new Table;
        for (const char *key : w.stream) table->intern(key, const_cast<char *>(key) + 1);
        benchmark::DoNotOptimize(table);
        state.PauseTiming();
        delete table;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.stream.size()));
}

std::vector<int64_t> sizes() {
    // BENCH_SIZES=100 for a smoke pass; the full run covers 10^3 to 10^6.
    std::vector<int64_t> out;
    const char *env = std::getenv("BENCH_SIZES");
    std::string list = env != nullptr ? env : "1000,10000,100000,1000000";
    for (size_t start = 0; start < list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        out.push_back(std::stoll(list.substr(start, comma - start)));
        start = comma + 1;
    }
    return out;
}

template <typename Table>
void registerOps(KeyKind kind, int64_t n) {
    const std::string suffix =
        std::string("/") + (kind == KeyKind::Short ? "short" : "long") + "/" + Table::kName;
    benchmark::RegisterBenchmark(("build" + suffix).c_str(), build<Table>, kind)->Arg(n);
    benchmark::RegisterBenchmark(("hit" + suffix).c_str(), lookups<Table>, kind, true)->Arg(n);
    benchmark::RegisterBenchmark(("miss" + suffix).c_str(), lookups<Table>, kind, false)->Arg(n);
    benchmark::RegisterBenchmark(("stream" + suffix).c_str(), stream<Table>, kind)->Arg(n);
}

}  // namespace

int main(int argc, char **argv) {
    // Key set and size outermost, so each workload is generated once.
    for (KeyKind kind : {KeyKind::Short, KeyKind::Long}) {
        for (int64_t n : sizes()) {
            registerOps<ZelTable>(kind, n);
            registerOps<StdTable>(kind, n);
            registerOps<AbslTable>(kind, n);
            registerOps<BoostTable>(kind, n);
            registerOps<GlibTable>(kind, n);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
