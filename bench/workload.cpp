// SPDX-License-Identifier: MIT
// Key sets and workloads for the table benchmarks (see workload.h).
#include "workload.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace bench {
namespace {

// ---------------------------------------------------------------------------
// Synthetic sets: for a table of n keys, 2n distinct random keys, the first n
// entered and the others absent.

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

KeySet syntheticSet(const char *name, KeyKind kind, uint64_t seed) {
    auto draw = [kind, seed](size_t n, std::vector<std::string> &entered, std::vector<std::string> &absent) {
        std::mt19937_64 rng(seed);
        std::unordered_set<std::string> seen;
        while (entered.size() + absent.size() < 2 * n) {
            std::string key = makeKey(kind, rng);
            if (!seen.insert(key).second) continue;
            (entered.size() < n ? entered : absent).push_back(std::move(key));
        }
    };
    return {name, SIZE_MAX, seed, draw};
}

// ---------------------------------------------------------------------------
// Real sets: the distinct lines of a file, already in a random order.  The
// last quarter is held out and never entered, so that misses search keys of
// the same kind as the hits; a table of n keys enters the first n of the
// rest and misses with the first n held-out keys (fewer when the set holds
// fewer).

// A real set's keys, kept for the whole run: the file's bytes in one block
// and a view of each distinct line, so that no key has an allocation of its
// own to scatter the tables' allocations among.
struct LineSet {
    std::string bytes;
    std::vector<std::string_view> keys;
};

std::unique_ptr<const LineSet> readDistinctLines(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read the key set %s (bench/keysets.py writes it)\n", path.c_str());
        std::exit(1);
    }
    auto set = std::make_unique<LineSet>();
    set->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::unordered_set<std::string_view> seen;
    const std::string_view bytes = set->bytes;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        if (seen.insert(line).second) set->keys.push_back(line);
        start = end + 1;
    }
    return set;
}

std::string withCommas(size_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

KeySet realSet(const std::string &dir, const char *name, uint64_t seed) {
    const std::string path = dir + "/" + name + ".txt";
    std::shared_ptr<const LineSet> lines = readDistinctLines(path);
    const std::vector<std::string_view> &keys = lines->keys;
    const size_t heldOut = keys.size() / 4, enterable = keys.size() - heldOut;
    if (heldOut == 0) {
        std::fprintf(stderr, "the key set %s has too few keys (%zu)\n", path.c_str(), keys.size());
        std::exit(1);
    }
    // Shown with the results, since both sets depend on what the machine has.
    benchmark::AddCustomContext(
        std::string("keys ") + name,
        withCommas(keys.size()) + " distinct: tables of up to " + withCommas(enterable) +
            ", misses from the other " + withCommas(heldOut));
    auto draw = [lines, enterable, heldOut](size_t n, std::vector<std::string> &entered,
                                            std::vector<std::string> &absent) {
        const auto first = lines->keys.begin();
        entered.assign(first, first + static_cast<std::ptrdiff_t>(n));
        const auto held = first + static_cast<std::ptrdiff_t>(enterable);
        absent.assign(held, held + static_cast<std::ptrdiff_t>(std::min(n, heldOut)));
    };
    return {name, enterable, seed, draw};
}

// Appends each key NUL-terminated to `bytes`; returns pointers to them,
// taken once the arena is complete, since it may move while it grows.
std::vector<const char *> intoArena(const std::vector<std::string> &keys, std::vector<char> &bytes) {
    std::vector<size_t> offsets;
    offsets.reserve(keys.size());
    for (const std::string &key : keys) {
        offsets.push_back(bytes.size());
        bytes.insert(bytes.end(), key.begin(), key.end());
        bytes.push_back('\0');
    }
    std::vector<const char *> pointers;
    pointers.reserve(keys.size());
    for (size_t offset : offsets) pointers.push_back(bytes.data() + offset);
    return pointers;
}

}  // namespace

std::vector<KeySet> keySets() {
    const char *env = std::getenv("BENCH_KEYSETS");
    const std::string dir = env != nullptr ? env : HASHTAB_BENCH_KEYSETS_DIR;
    std::vector<KeySet> sets;
    sets.push_back(syntheticSet("short", KeyKind::Short, 1));
    sets.push_back(syntheticSet("long", KeyKind::Long, 2));
    sets.push_back(realSet(dir, "identifiers", 3));
    sets.push_back(realSet(dir, "paths", 4));
    return sets;
}

std::vector<int64_t> sizes(const KeySet &set) {
    const char *env = std::getenv("BENCH_SIZES");
    const std::string list = env != nullptr ? env : "1000,10000,100000,1000000";
    std::vector<int64_t> out;
    for (size_t start = 0; start < list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const auto n = static_cast<int64_t>(
            std::min<unsigned long long>(std::stoull(list.substr(start, comma - start)), set.largest));
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
        start = comma + 1;
    }
    return out;
}

const Workload &workload(const KeySet &set, size_t n) {
    static std::pair<const KeySet *, size_t> cachedFor;
    static std::unique_ptr<Workload> cached;
    if (cached != nullptr && cachedFor == std::make_pair(&set, n)) return *cached;
    cached.reset();
    auto w = std::make_unique<Workload>();
    std::vector<std::string> entered, absent;
    set.draw(n, entered, absent);
    w->stored = intoArena(entered, w->storedBytes);
    const std::vector<const char *> copies = intoArena(entered, w->copyBytes);
    w->misses = intoArena(absent, w->missBytes);
    std::mt19937_64 rng(set.seed);
    w->hits = copies;
    std::shuffle(w->hits.begin(), w->hits.end(), rng);
    for (int round = 0; round < 8; ++round) w->stream.insert(w->stream.end(), copies.begin(), copies.end());
    std::shuffle(w->stream.begin(), w->stream.end(), rng);
    cachedFor = {&set, n};
    cached = std::move(w);
    return *cached;
}

int runBenchmarks(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
