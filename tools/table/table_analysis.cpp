// SPDX-License-Identifier: MIT
// table_analysis.cpp - see table_analysis.h.
#include "table/table_analysis.h"

#include "system/platform.h"
#include "text/printed.h"

#include <algorithm>
#include <cinttypes>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

int Histogram::bucketOf(uint64_t length) {
    if (length <= 4) return static_cast<int>(length) - 1;
    int bucket = 4;
    for (uint64_t top = 8; length > top && bucket < kBuckets - 1; top *= 2) ++bucket;
    return bucket;
}

uint64_t Histogram::from(int bucket) { return bucket < 4 ? static_cast<uint64_t>(bucket) + 1 : (uint64_t{1} << (bucket - 2)) + 1; }

uint64_t Histogram::to(int bucket) {
    if (bucket == kBuckets - 1) return 0;
    return bucket < 4 ? from(bucket) : uint64_t{1} << (bucket - 1);
}

std::string Histogram::label(int bucket) {
    if (bucket < 4) return std::to_string(from(bucket));
    if (to(bucket) == 0) return std::to_string(from(bucket)) + "+";
    return std::to_string(from(bucket)) + "-" + std::to_string(to(bucket));
}

void Histogram::add(uint64_t length, uint64_t weight) {
    counts[bucketOf(length)] += weight;
    total += weight;
    sum += length * weight;
    if (weight != 0) max = std::max(max, length);
}

double Histogram::mean() const {
    return total == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(total);
}

double Histogram::share(int bucket) const {
    return total == 0 ? 0.0 : static_cast<double>(counts[bucket]) / static_cast<double>(total);
}

uint64_t Histogram::aboveEight() const {
    uint64_t above = 0;
    for (int b = kFirstAboveEight; b < kBuckets; ++b) above += counts[b];
    return above;
}

bool LowSlots::crowded() const {
    return keys >= 8 && occupancy >= 2 * allOccupancy && meanKeyLength < allMeanKeyLength;
}

double poissonAtLeast(double mean, uint64_t k) {
    if (k == 0) return 1.0;
    if (mean <= 0) return 0.0;
    const auto term = [mean](uint64_t i) {
        const double x = static_cast<double>(i);
        return std::exp(x * std::log(mean) - mean - std::lgamma(x + 1));
    };
    // The side of k away from the mean is the short sum.
    double sum = 0;
    if (static_cast<double>(k) > mean) {
        for (uint64_t i = k;; ++i) {
            const double t = term(i);
            sum += t;
            if (t <= sum * 1e-17 || t == 0) return sum;
        }
    }
    for (uint64_t i = 0; i < k; ++i) sum += term(i);
    return std::max(0.0, 1.0 - sum);
}

namespace {

constexpr size_t kExamplesPerGroup = 4;
constexpr size_t kKeysPerRun = 3;
// A table whose mean search costs more than this many times an ideal
// hash's is judged poorly mixed: a well-mixed table of a few thousand keys
// stays within a few percent of the estimate.
constexpr double kCostlier = 1.2;
// Shared hashes count against the hash when chance alone would give so
// many less often than this.
constexpr double kUnlikely = 1e-3;

// Inserts `item` into `kept`, which holds at most `limit` items ordered by
// `before`; an item equal to a kept one goes after it.
template <class T, class Before>
void keep(std::vector<T> &kept, size_t limit, T item, Before before) {
    const auto at = std::upper_bound(kept.begin(), kept.end(), item, before);
    if (static_cast<size_t>(at - kept.begin()) >= limit) return;
    kept.insert(at, std::move(item));
    if (kept.size() > limit) kept.pop_back();
}

// Visits every slot once, upward from an empty one (one must be empty),
// with the occupied run at and below it: a miss whose home is that slot
// inspects run + 1.  The last slot visited is the empty one started from.
template <class Occupied, class Visit>
void walkSlots(uint32_t slotCount, Occupied occupied, Visit visit) {
    const uint32_t mask = slotCount - 1;
    uint32_t empty = 0;
    while (occupied(empty)) ++empty;
    uint64_t run = 0;
    for (uint32_t step = 1; step <= slotCount; ++step) {
        const uint32_t i = (empty + step) & mask;
        run = occupied(i) ? run + 1 : 0;
        visit(i, run);
    }
}

uint64_t searchCost(uint32_t hash, uint32_t slot, uint32_t mask) { return ((hash - slot) & mask) + 1; }

// Each entry's distance from its home slot gives its hit cost; the runs,
// the miss costs, the low slots and the strip come from the same walk of
// the slots (walkSlots), whose steps this gathers.
class ProbeWalk {
public:
    ProbeWalk(const KeyCounter &counter, TableReport &r)
        : counter_(counter),
          table_(counter.table()),
          r_(r),
          mask_(table_.slotCount - 1),
          cells_(std::min<size_t>(TableReport::kStripCells, table_.slotCount)),
          cellTaken_(cells_),
          cellRun_(cells_) {}

    void walk() {
        walkSlots(table_.slotCount, [this](uint32_t i) { return table_.slots[i] != nullptr; },
                  [this](uint32_t i, uint64_t run) { visit(i, run); });
        findKeysOfRuns();
        fillStrip();
        fillLowSlots();
    }

private:
    // Slot `i`, with the occupied run at and below it.
    void visit(uint32_t i, uint64_t run) {
        r_.miss.add(run + 1, 1);
        r_.longestRun = std::max(r_.longestRun, run);
        if (run == 0 && previousRun_ != 0) endRun(i);
        previousRun_ = run;
        if (const zelHashEntry *entry = table_.slots[i]) measureEntry(i, *entry);
    }

    // The run of previousRun_ slots that the empty slot `i` ends: the strip
    // cells it reaches into, and the list of the longest.
    void endRun(uint32_t i) {
        const uint32_t first = static_cast<uint32_t>((i - previousRun_) & mask_);
        for (uint64_t k = 0; k < previousRun_; ++k) {
            uint64_t &longest = cellRun_[cellOf((first + k) & mask_)];
            longest = std::max(longest, previousRun_);
        }
        // One occupied slot alone is no run worth listing.
        const auto longerRun = [](const Run &a, const Run &b) {
            return a.length != b.length ? a.length > b.length : a.first < b.first;
        };
        if (previousRun_ > 1) keep(r_.longestRuns, TableReport::kRunsKept, Run{first, previousRun_, {}}, longerRun);
    }

    // The entry in slot `i`: its hit cost, once per key and once per line,
    // its bytes, and where its home lies.
    void measureEntry(uint32_t i, const zelHashEntry &entry) {
        ++cellTaken_[cellOf(i)];
        const uint32_t hash = keyHashOf(entry.key);
        const size_t index = KeyCounter::indexOf(entry);
        const uint64_t cost = searchCost(hash, i, mask_);
        const uint64_t count = counter_.counts()[index];
        const size_t length = std::strlen(entry.key);
        r_.hitPerKey.add(cost, 1);
        r_.hitPerLine.add(cost, count);
        const auto costlier = [](const CostlyKey &a, const CostlyKey &b) {
            return a.cost() != b.cost() ? a.cost() > b.cost() : a.index < b.index;
        };
        keep(r_.costliest, TableReport::kCostliestKept, CostlyKey{entry.key, index, count, cost}, costlier);
        r_.keyBytes += length + 1;
        allLengths_ += length;
        for (int scale = 0; scale < LowSlots::kScales; ++scale) {
            if (i < lowEnd(scale)) ++lowTaken_[scale];
            if ((hash & mask_) < lowEnd(scale)) {
                ++lowKeys_[scale];
                lowLengths_[scale] += length;
            }
        }
    }

    // The keys of each long run found furthest from their home slots.
    void findKeysOfRuns() {
        for (Run &run : r_.longestRuns) {
            std::vector<std::pair<uint64_t, const char *>> found;  // cost, key
            for (uint64_t k = 0; k < run.length; ++k) {
                const uint32_t i = static_cast<uint32_t>((run.first + k) & mask_);
                const char *key = table_.slots[i]->key;
                keep(found, kKeysPerRun, {searchCost(keyHashOf(key), i, mask_), key},
                     [](const std::pair<uint64_t, const char *> &a, const std::pair<uint64_t, const char *> &b) {
                         return a.first > b.first;
                     });
            }
            for (const auto &f : found) run.keys.push_back(f.second);
        }
    }

    void fillStrip() {
        for (size_t c = 0; c < cells_; ++c) {
            const uint64_t begin = c * table_.slotCount / cells_, end = (c + 1) * table_.slotCount / cells_;
            r_.strip.push_back(
                {static_cast<float>(static_cast<double>(cellTaken_[c]) / static_cast<double>(end - begin)), cellRun_[c]});
        }
    }

    // Of the scales down to 64 slots, the fullest.
    void fillLowSlots() {
        LowSlots &low = r_.lowSlots;
        low.allOccupancy = r_.loadFactor;
        low.allMeanKeyLength = r_.distinct == 0 ? 0.0 : static_cast<double>(allLengths_) / static_cast<double>(r_.distinct);
        for (int scale = 0; scale < LowSlots::kScales && lowEnd(scale) >= 64; ++scale) {
            const double occupancy = static_cast<double>(lowTaken_[scale]) / lowEnd(scale);
            if (scale != 0 && occupancy <= low.occupancy) continue;
            low.slots = lowEnd(scale);
            low.occupancy = occupancy;
            low.keys = lowKeys_[scale];
            low.meanKeyLength = lowKeys_[scale] == 0
                                    ? 0.0
                                    : static_cast<double>(lowLengths_[scale]) / static_cast<double>(lowKeys_[scale]);
        }
        const size_t cells = std::min<size_t>(TableReport::kLowStripCells, low.slots);
        r_.lowStrip.assign(cells, 0.0f);
        for (uint32_t i = 0; i < low.slots; ++i) {
            if (table_.slots[i] != nullptr) r_.lowStrip[uint64_t{i} * cells / low.slots] += 1.0f;
        }
        for (size_t c = 0; c < cells; ++c) {
            const uint64_t begin = c * low.slots / cells, end = (c + 1) * low.slots / cells;
            r_.lowStrip[c] /= static_cast<float>(end - begin);
        }
    }

    // The end of the lowest slotCount >> (4 + scale) slots.
    uint32_t lowEnd(int scale) const { return table_.slotCount >> (4 + scale); }
    // The strip cell of slot `slot`.
    size_t cellOf(uint64_t slot) const { return static_cast<size_t>(slot * cells_ / table_.slotCount); }

    const KeyCounter &counter_;
    const zelHashTable &table_;
    TableReport &r_;
    const uint32_t mask_;
    const size_t cells_;
    std::vector<uint64_t> cellTaken_, cellRun_;  // by strip cell: occupied slots, longest run
    // By scale: occupied slots among the lowest, keys whose home lies there, their bytes.
    uint64_t lowTaken_[LowSlots::kScales] = {}, lowKeys_[LowSlots::kScales] = {}, lowLengths_[LowSlots::kScales] = {};
    uint64_t allLengths_ = 0, previousRun_ = 0;
};

// Groups the keys by hash; a group's examples come in order of first
// occurrence.
void findSharedHashes(const KeyCounter &counter, TableReport &r) {
    struct Keyed {
        uint32_t hash;
        size_t index;
        const char *key;
    };
    const zelHashTable &table = counter.table();
    std::vector<Keyed> byHash;
    byHash.reserve(counter.counts().size());
    for (uint32_t i = 0; i < table.slotCount; ++i) {
        if (const zelHashEntry *entry = table.slots[i])
            byHash.push_back({keyHashOf(entry->key), KeyCounter::indexOf(*entry), entry->key});
    }
    std::sort(byHash.begin(), byHash.end(), [](const Keyed &a, const Keyed &b) {
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });
    for (size_t i = 0; i < byHash.size();) {
        size_t j = i + 1;
        while (j < byHash.size() && byHash[j].hash == byHash[i].hash) ++j;
        if (j - i > 1) {
            r.keysSharingHash += j - i;
            ++r.hashGroups;
            r.groupSizes.add(j - i, 1);
            HashGroup group{byHash[i].hash, j - i, {}};
            for (size_t k = i; k < j && group.examples.size() < kExamplesPerGroup; ++k)
                group.examples.push_back(byHash[k].key);
            r.largestGroups.push_back(std::move(group));
        }
        i = j;
    }
    std::stable_sort(r.largestGroups.begin(), r.largestGroups.end(),
                     [](const HashGroup &a, const HashGroup &b) { return a.size > b.size; });
    if (r.largestGroups.size() > TableReport::kGroupsKept) r.largestGroups.resize(TableReport::kGroupsKept);
}

// A group this large, or larger, is a flood's (see addWarnings).
constexpr uint64_t kFloodGroup = 8;
// Low slots that crowd count against the hash only when searches cost this
// many times an ideal hash's or more: at a few percent over, the crowding
// is harmless.
constexpr double kCrowdingCostlier = 1.05;

// The largest shared-hash group, as the first reason, when it is a
// flood's and chance would give one so large less often than kUnlikely.
// Returns whether it is one.
bool judgeLargestGroup(TableReport &r) {
    if (r.largestGroups.empty()) return false;
    const HashGroup &group = r.largestGroups.front();
    if (group.size < kFloodGroup || poissonAtLeast(expectedGroupsOfAtLeast(r.distinct, group.size), 1) >= kUnlikely)
        return false;
    const double percent = 100.0 * static_cast<double>(group.size) / static_cast<double>(r.distinct);
    const std::string share = group.size == r.distinct ? std::string("all")
                              : percent >= 99.9        ? std::string("nearly all")
                                                       : plainFigure(percent) + "%";
    r.problems.push_back(printed("%" PRIu64 " keys, %s of them, share one hash, 0x%08X", group.size, share.c_str(),
                                 group.hash));
    r.largestGroupNamed = true;
    return true;
}

// More shared hashes than chance gives, counting every group, else those
// of 3 keys or more, 5 or more and so on, the first that chance would give
// less often than kUnlikely.  A flood's group already named is left out
// when it is the only one.
void judgeSharedHashes(TableReport &r, bool largestNamed) {
    if (largestNamed && r.hashGroups == 1) return;
    // The groups of from(b) keys or more, and the expected number.
    uint64_t atLeast[Histogram::kBuckets + 1] = {};
    double expectedAtLeast[Histogram::kBuckets + 1] = {};
    for (int b = Histogram::kBuckets - 1; b >= 1; --b) {
        atLeast[b] = atLeast[b + 1] + r.groupSizes.counts[b];
        expectedAtLeast[b] = expectedAtLeast[b + 1] + r.ideal.groupSizes[b];
    }
    for (int b = 1; b < Histogram::kBuckets && atLeast[b] != 0; ++b) {
        const uint64_t groups = b == 1 ? r.hashGroups : atLeast[b];
        const double expected = b == 1 ? r.ideal.hashGroups : expectedAtLeast[b];
        if (static_cast<double>(groups) <= expected || poissonAtLeast(expected, groups) >= kUnlikely) continue;
        const std::string what =
            b == 1 ? std::string("of keys") : printed("of %" PRIu64 " keys or more", Histogram::from(b));
        r.problems.push_back(printed("%" PRIu64 " group%s %s share%s a hash, where a random hash would give %s", groups,
                                     groups == 1 ? "" : "s", what.c_str(), groups == 1 ? "s" : "",
                                     plainFigure(expected).c_str()));
        return;
    }
}

void judge(TableReport &r) {
    if (r.distinct == 0) return;
    const IdealHash &ideal = r.ideal;
    const double hits = r.hitPerKey.mean(), misses = r.miss.mean();
    judgeSharedHashes(r, judgeLargestGroup(r));
    const bool costlier = hits >= kCrowdingCostlier * ideal.hitMean || misses >= kCrowdingCostlier * ideal.missMean;
    if (r.lowSlots.crowded() && costlier)
        r.problems.push_back(printed("short keys crowd the lowest %u slots: %.0f%% full, %.0f%% overall",
                                     r.lowSlots.slots, 100 * r.lowSlots.occupancy, 100 * r.lowSlots.allOccupancy));
    if (hits > kCostlier * ideal.hitMean)
        r.problems.push_back(
            printed("hits inspect %.2f slots on average, where an ideal hash's would %.2f", hits, ideal.hitMean));
    if (misses > kCostlier * ideal.missMean)
        r.problems.push_back(
            printed("misses inspect %.2f slots on average, where an ideal hash's would %.2f", misses, ideal.missMean));
}

void addWarnings(TableReport &r) {
    if (!r.largestGroups.empty() && r.largestGroups.front().size >= kFloodGroup) {
        r.warnings.push_back(std::to_string(r.largestGroups.front().size) +
                             " keys share one hash: every search for them walks their whole group, "
                             "so keys built to collide make each call linear in their number");
    }
    if (r.hitPerKey.max > 32 || r.miss.max > 64) {
        r.warnings.push_back("long probe runs: a hit inspects up to " + std::to_string(r.hitPerKey.max) +
                             " slots and a miss up to " + std::to_string(r.miss.max));
    }
}

// SplitMix64: a fixed sequence of well-mixed numbers, so that the ideal
// figures are the same on every run.
uint64_t nextRandom(uint64_t &state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

}  // namespace

std::string verdictOf(const TableReport &r) {
    if (r.distinct == 0) return "no keys";
    return r.problems.empty() ? "well mixed: searches cost about what an ideal hash's would" : "poorly mixed";
}

SharedHashes expectedSharedHashes(uint64_t keys) {
    // Of 2^32 hash values each taken with probability p = 2^-32 by each of
    // n keys, the expected number taken by k of them is 2^32 C(n,k) p^k
    // (1-p)^(n-k); the groups are the values taken by two or more.
    SharedHashes expected{0, 0, {}};
    const double n = static_cast<double>(keys), p = std::ldexp(1.0, -32);
    if (keys >= 2) {
        double term = std::exp(std::log(n * (n - 1) / 2) + 2 * std::log(p) + (n - 2) * std::log1p(-p));
        for (double k = 2; k <= n && term > expected.groups * 1e-17; ++k) {
            expected.groups += term;
            expected.bySize[Histogram::bucketOf(static_cast<uint64_t>(k))] += term;
            term *= (n - k) / (k + 1) * p / (1 - p);
        }
        expected.groups /= p;
        for (double &groups : expected.bySize) groups /= p;
    }
    // A key shares its hash unless each of the n - 1 others misses it.
    expected.keys = keys == 0 ? 0.0 : -n * std::expm1((n - 1) * std::log1p(-p));
    return expected;
}

bool groupSizeShown(const TableReport &r, int bucket) {
    return bucket == 1 || r.groupSizes.counts[bucket] != 0 || r.ideal.groupSizes[bucket] >= kSmallestPlainFigure;
}

double expectedGroupsOfAtLeast(uint64_t keys, uint64_t size) {
    return std::ldexp(poissonAtLeast(std::ldexp(static_cast<double>(keys), -32), size), 32);
}

IdealHash idealHash(uint64_t keys, uint32_t slotCount) {
    IdealHash ideal;
    const double load = static_cast<double>(keys) / slotCount;
    ideal.hitMean = keys == 0 ? 0.0 : 0.5 * (1 + 1 / (1 - load));
    ideal.missMean = 0.5 * (1 + 1 / ((1 - load) * (1 - load)));
    const SharedHashes shared = expectedSharedHashes(keys);
    ideal.hashGroups = shared.groups;
    ideal.keysSharingHash = shared.keys;
    std::copy(std::begin(shared.bySize), std::end(shared.bySize), std::begin(ideal.groupSizes));
    const uint32_t mask = slotCount - 1;
    std::vector<bool> taken(slotCount);
    uint64_t state = 0;
    for (uint64_t k = 0; k < keys; ++k) {
        uint32_t i = static_cast<uint32_t>(nextRandom(state)) & mask;
        uint64_t cost = 1;
        for (; taken[i]; i = (i - 1) & mask) ++cost;
        taken[i] = true;
        ideal.hit.add(cost, 1);
    }
    walkSlots(slotCount, [&taken](uint32_t i) { return static_cast<bool>(taken[i]); }, [&ideal](uint32_t, uint64_t run) {
        ideal.miss.add(run + 1, 1);
        ideal.longestRun = std::max(ideal.longestRun, run);
    });
    return ideal;
}

TableReport analyseTable(const KeyCounter &counter, uint64_t lines, uint64_t skipped) {
    const auto start = std::chrono::steady_clock::now();
    const zelHashTable &table = counter.table();
    TableReport r;
    r.lines = lines;
    r.skipped = skipped;
    r.distinct = counter.counts().size();
    r.duplicates = lines - skipped - r.distinct;
    r.slotCount = table.slotCount;
    r.growLimit = table.growLimit;
    r.entryCount = table.entryCount;
    for (uint32_t n = table.slotCount; n > 256; n /= 2) ++r.enlargements;
    r.loadFactor = static_cast<double>(r.distinct) / table.slotCount;
    ProbeWalk(counter, r).walk();
    findSharedHashes(counter, r);
    r.ideal = idealHash(r.distinct, r.slotCount);
    judge(r);
    addWarnings(r);
    r.slotBytes = uint64_t{table.slotCount} * sizeof(zelHashEntry *);
    r.entryBytes = r.distinct * sizeof(zelHashEntry);
    r.arenaBytes = counter.keyBytes();
    r.peakProcessBytes = platform::peakProcessBytes();
    r.analyseMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return r;
}
