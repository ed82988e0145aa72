// SPDX-License-Identifier: MIT
// table_analysis.cpp - see table_analysis.h.
#include "table_analysis.h"

#include "platform.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

// Turns a finished hash table of counted keys into a report of what searches cost, which keys
// share a full hash, and what memory and time were used. analyseTable fills in the plain counts,
// then passes one report through measureProbes, findSharedHashes and addWarnings; the last must
// follow the other two, because it reads the probe maxima and the largest group they leave. Probe
// lengths gather in weighted Histogram buckets that double in width past 4. Lengths start at 1,
// since 0 would index before the first bucket.
int Histogram::bucketOf(uint64_t length) {
    if (length <= 4) return static_cast<int>(length) - 1;
    int bucket = 4;
    // Length 20 passes the tops 8 and 16 and lands in bucket 6 (17-32); the bound on bucket sends
    // everything above 256 to the last one.
    for (uint64_t top = 8; length > top && bucket < kBuckets - 1; top *= 2) ++bucket;
    return bucket;
}

std::string Histogram::label(int bucket) {
    if (bucket < 4) return std::to_string(bucket + 1);
    const uint64_t low = (uint64_t{1} << (bucket - 2)) + 1;
    if (bucket == kBuckets - 1) return std::to_string(low) + "+";
    // low is one past a power of two, so this gives the next power: bucket 5 has low 9 and reads
    // "9-16".
    return std::to_string(low) + "-" + std::to_string(low * 2 - 2);
}

void Histogram::add(uint64_t length, uint64_t weight) {
    counts[bucketOf(length)] += weight;
    total += weight;
    sum += length * weight;
    // A sample of weight 0 stands for no search, so it must not raise the maximum.
    if (weight != 0) max = std::max(max, length);
}

double Histogram::mean() const {
    return total == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(total);
}

uint64_t Histogram::aboveEight() const {
    uint64_t above = 0;
    for (int b = kFirstAboveEight; b < kBuckets; ++b) above += counts[b];
    return above;
}

namespace {

constexpr size_t kGroupsShown = 5;
constexpr size_t kExamplesPerGroup = 4;

uint32_t hashOf(const char *key) { return keyHashOf(key); }

// Walks the slots upward from an empty one: then `run` is the occupied run
// at and below each slot, and a miss whose home is that slot inspects
// run + 1.  Each entry's distance from its home slot gives its hit cost.
void measureProbes(const KeyCounter &counter, TableReport &r) {
    const zelHashTable &table = counter.table();
    const uint32_t mask = table.slotCount - 1;
    uint32_t empty = 0;  // a live table always has an empty slot
    while (table.slots[empty] != nullptr) ++empty;
    uint64_t run = 0;
    for (uint32_t step = 1; step <= table.slotCount; ++step) {
        // Starting just past an empty slot means a run that wraps from the last slot to slot 0 is
        // counted whole; the final step comes back to that empty slot.
        const uint32_t i = (empty + step) & mask;
        const zelHashEntry *entry = table.slots[i];
        run = entry == nullptr ? 0 : run + 1;
        r.longestRun = std::max(r.longestRun, run);
        r.miss.add(run + 1, 1);
        if (entry != nullptr) {
            // Probing goes downward, so the distance is home minus slot, and the mask absorbs the
            // unsigned wrap: with 8 slots, home 2 and slot 6 give (2 - 6) & 7 = 4, a cost of 5.
            const uint64_t cost = ((hashOf(entry->key) - i) & mask) + 1;
            r.hitPerKey.add(cost, 1);
            r.hitPerLine.add(cost, counter.counts()[KeyCounter::indexOf(*entry)]);
        }
    }
}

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
            byHash.push_back({hashOf(entry->key), KeyCounter::indexOf(*entry), entry->key});
    }
    std::sort(byHash.begin(), byHash.end(), [](const Keyed &a, const Keyed &b) {
        // The index breaks ties because slot order says nothing about first occurrence, which the
        // examples must follow.
        return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
    });
    for (size_t i = 0; i < byHash.size();) {
        size_t j = i + 1;
        while (j < byHash.size() && byHash[j].hash == byHash[i].hash) ++j;
        if (j - i > 1) {
            r.keysSharingHash += j - i;
            ++r.hashGroups;
            HashGroup group{byHash[i].hash, j - i, {}};
            for (size_t k = i; k < j && group.examples.size() < kExamplesPerGroup; ++k)
                group.examples.push_back(byHash[k].key);
            r.largestGroups.push_back(std::move(group));
        }
        i = j;
    }
    // Stable, so groups of equal size stay in ascending hash order and the listing is repeatable.
    std::stable_sort(r.largestGroups.begin(), r.largestGroups.end(),
                     [](const HashGroup &a, const HashGroup &b) { return a.size > b.size; });
    // The totals above already include the groups dropped here.
    if (r.largestGroups.size() > kGroupsShown) r.largestGroups.resize(kGroupsShown);
}

void addWarnings(TableReport &r) {
    if (!r.largestGroups.empty() && r.largestGroups.front().size >= 8) {
        r.warnings.push_back(std::to_string(r.largestGroups.front().size) +
                             " keys share one hash: every search for them walks their whole group, "
                             "so keys built to collide make each call linear in their number");
    }
    if (r.hitPerKey.max > 32 || r.miss.max > 64) {
        r.warnings.push_back("long probe runs: a hit inspects up to " + std::to_string(r.hitPerKey.max) +
                             " slots and a miss up to " + std::to_string(r.miss.max));
    }
}

}  // namespace

TableReport analyseTable(const KeyCounter &counter, uint64_t lines, uint64_t skipped) {
    const auto start = std::chrono::steady_clock::now();
    const zelHashTable &table = counter.table();
    TableReport r;
    r.lines = lines;
    r.skipped = skipped;
    r.distinct = counter.counts().size();
    // Unsigned, so lines must be at least skipped plus distinct or this wraps.
    r.duplicates = lines - skipped - r.distinct;
    r.slotCount = table.slotCount;
    r.growLimit = table.growLimit;
    r.entryCount = table.entryCount;
    // Counts the halvings down to 256 slots: 1024 slots give 2.
    for (uint32_t n = table.slotCount; n > 256; n /= 2) ++r.enlargements;
    r.loadFactor = static_cast<double>(r.distinct) / table.slotCount;
    measureProbes(counter, r);
    findSharedHashes(counter, r);
    addWarnings(r);
    r.slotBytes = uint64_t{table.slotCount} * sizeof(zelHashEntry *);
    r.entryBytes = r.distinct * sizeof(zelHashEntry);
    r.keyBytes = counter.keyBytes();
    r.peakProcessBytes = platform::peakProcessBytes();
    r.analyseMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return r;
}
