// SPDX-License-Identifier: MIT
// Unit tests of internstat's table analysis and its report writers: the
// ideal hash's figures against a simulation, the histogram's buckets, the
// bars, the lists and the picture's escaping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "key_support.h"
#include "output/report.h"
#include "output/svg.h"
#include "table/key_counter.h"
#include "table/table_analysis.h"
#include "text/escape.h"
#include "text/printed.h"

namespace {

// A linear-probing table of `slots` slots filled with `keys` keys of
// random home slots: the mean slots a hit and a miss inspect.
struct Simulated {
    double hit, miss;
};
Simulated simulate(uint32_t slots, uint32_t keys, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<bool> taken(slots);
    double hits = 0;
    for (uint32_t k = 0; k < keys; ++k) {
        uint32_t i = static_cast<uint32_t>(random()) & (slots - 1);
        for (hits += 1; taken[i]; i = (i + 1) & (slots - 1)) hits += 1;
        taken[i] = true;
    }
    double misses = 0;
    for (uint32_t home = 0; home < slots; ++home) {
        uint32_t i = home;
        for (misses += 1; taken[i]; i = (i + 1) & (slots - 1)) misses += 1;
    }
    return {hits / keys, misses / slots};
}

TEST(IdealHash, MeansMatchASimulatedTable) {
    constexpr uint32_t kSlots = 1 << 16;
    for (const double load : {0.1, 0.3, 0.5}) {
        const auto keys = static_cast<uint32_t>(load * kSlots);
        const IdealHash ideal = idealHash(keys, kSlots);
        double hit = 0, miss = 0;
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            const Simulated s = simulate(kSlots, keys, seed);
            hit += s.hit / 4;
            miss += s.miss / 4;
        }
        EXPECT_NEAR(ideal.hitMean, hit, 0.02 * hit) << "load " << load;
        EXPECT_NEAR(ideal.missMean, miss, 0.03 * miss) << "load " << load;
        // The table the analysis fills itself agrees too.
        EXPECT_NEAR(ideal.hit.mean(), hit, 0.03 * hit) << "load " << load;
        EXPECT_NEAR(ideal.miss.mean(), miss, 0.05 * miss) << "load " << load;
        EXPECT_EQ(ideal.hit.total, keys);
        EXPECT_EQ(ideal.miss.total, kSlots);
    }
}

TEST(IdealHash, SharedHashesOfARandom32BitHash) {
    // n keys over 2^32 values: the values taken twice or more, and the keys
    // that share theirs, against the closed forms 2^32 (1 - (1-p)^n -
    // n p (1-p)^(n-1)) and n (1 - (1-p)^(n-1)), p = 2^-32, written with
    // expm1 and log1p so that they hold in double precision.  (Not long
    // double: valgrind computes it as double, and 32-bit PowerPC's
    // double-double routines stop qemu-user with an illegal instruction.)
    for (const uint64_t n : {uint64_t{2}, uint64_t{1000}, uint64_t{600000}, uint64_t{50000000}}) {
        const double m = 4294967296.0, p = 1 / m, x = static_cast<double>(n);
        const double none = x * std::log1p(-p), allButOne = (x - 1) * std::log1p(-p);
        const double groups = m * (-std::expm1(none) - x * p * std::exp(allButOne));
        const double sharing = -x * std::expm1(allButOne);
        const SharedHashes expected = expectedSharedHashes(n);
        EXPECT_NEAR(expected.groups, groups, 1e-3 * groups) << n;
        EXPECT_NEAR(expected.keys, sharing, 1e-3 * sharing) << n;
    }
    // About n^2 / 2^33 while that is small, and what the report uses.
    EXPECT_NEAR(expectedSharedHashes(600000).groups, 600000.0 * 600000.0 / 8589934592.0, 0.2);
    EXPECT_EQ(idealHash(600000, 1 << 21).hashGroups, expectedSharedHashes(600000).groups);
}

TEST(IdealHash, PoissonTail) {
    const struct {
        double mean;
        uint64_t k;
        double want;
    } cases[] = {
        {1.0, 0, 1.0}, {1.0, 1, 1 - std::exp(-1.0)}, {0.5, 3, 1 - std::exp(-0.5) * (1 + 0.5 + 0.125)},
        {3.5e-9, 1, 3.5e-9}, {46, 2221, 0.0}, {0.0, 1, 0.0}, {100, 50, 0.9999998},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(poissonAtLeast(c.mean, c.k), c.want, 1e-6 * std::max(c.want, 1e-3)) << c.mean << " " << c.k;
}

TEST(Histogram, BucketsRunTo257AndAbove) {
    const struct {
        uint64_t length;
        int bucket;
    } cases[] = {{1, 0}, {4, 3}, {5, 4}, {8, 4}, {9, 5}, {128, 8}, {129, 9}, {256, 9}, {257, 10}, {1u << 31, 10}};
    for (const auto &c : cases) EXPECT_EQ(Histogram::bucketOf(c.length), c.bucket) << c.length;
    std::string labels;
    for (int b = 0; b < Histogram::kBuckets; ++b) {
        labels += Histogram::label(b) + " ";
        EXPECT_EQ(Histogram::bucketOf(Histogram::from(b)), b);
        if (Histogram::to(b) != 0) {
            EXPECT_EQ(Histogram::bucketOf(Histogram::to(b)), b);
        }
    }
    EXPECT_EQ(labels, "1 2 3 4 5-8 9-16 17-32 33-64 65-128 129-256 257+ ");
    EXPECT_EQ(Histogram::to(Histogram::kBuckets - 1), 0u);
}

// A counter holding `keys`, each once; its reports point into it.
struct Counted {
    KeyCounter counter;
    explicit Counted(const std::vector<std::string> &keys) {
        for (const std::string &key : keys) addKey(counter, key.c_str(), key.size(), keyHashOf(key.c_str()));
    }
    TableReport report() const {
        TableReport r = analyseTable(counter, counter.counts().size(), 0);
        r.inputs.push_back({ReportInput::Kind::StandardInput, "", ""});
        r.timed = false;
        return r;
    }
};

// The row of `text` for bucket `label`, in the histogram titled `title`.
std::string row(const std::string &text, const std::string &title, const std::string &label) {
    std::istringstream lines(text.substr(text.find(title)));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string first;
        if (fields >> first && first == label) return line;
    }
    return "";
}

// 2^bits keys of Aa and BB blocks, all of one hash.
std::vector<std::string> flood(int bits) {
    std::vector<std::string> keys;
    for (int i = 0; i < 1 << bits; ++i) {
        std::string key;
        for (int bit = bits - 1; bit >= 0; --bit) key += (i >> bit & 1) != 0 ? "BB" : "Aa";
        keys.push_back(key);
    }
    return keys;
}

// 2000 keys of 12 random letters: a well-mixed table.
std::vector<std::string> mixedKeys() {
    std::mt19937_64 random(7);
    std::vector<std::string> keys;
    for (int i = 0; i < 2000; ++i) {
        std::string key;
        for (int c = 0; c < 12; ++c) key += static_cast<char>('a' + random() % 26);
        keys.push_back(key);
    }
    return keys;
}

TEST(TextReport, BarsScaleWithTheLargestBucket) {
    const Counted counted({"a"});
    TableReport r = counted.report();
    r.hitPerKey = Histogram();
    r.hitPerKey.add(1, 1000);
    r.hitPerKey.add(2, 500);
    r.hitPerKey.add(3, 24);  // under 1/40 of the largest: no '#'
    r.hitPerKey.add(300, 1);
    const std::string text = textReport(r, false);
    const std::string title = "hits, one search per distinct key";
    EXPECT_NE(row(text, title, "1").find(std::string(40, '#')), std::string::npos) << text;
    EXPECT_NE(row(text, title, "2").find(" " + std::string(20, '#')), std::string::npos) << text;
    EXPECT_EQ(row(text, title, "2").find(std::string(21, '#')), std::string::npos) << text;
    for (const char *small : {"3", "257+"}) {
        const std::string line = row(text, title, small);
        EXPECT_EQ(line.find('#'), std::string::npos) << line;
        EXPECT_EQ(line.back(), '.') << line;
    }
    EXPECT_EQ(row(text, title, "4").find_last_not_of(' '), row(text, title, "4").rfind('%')) << "an empty bucket has no bar";
}

TEST(TextReport, LinesFitIn80Columns) {
    // Figures as wide as a trillion lines make them, and a flood of keys in
    // one group.
    const Counted counted(flood(9));
    TableReport r = counted.report();
    r.lines = r.hitPerLine.total = 999999999999;
    r.duplicates = r.lines - r.distinct;
    r.hitPerLine.counts[0] = r.lines;
    r.timed = true;
    r.internMs = 1e9;
    r.peakProcessBytes = UINT64_MAX;  // 16.0 EiB
    std::istringstream lines(textReport(r, false));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        ++count;
    }
    EXPECT_GT(count, 40);
}

TEST(TextReport, VerdictComesFirstAndNamesWhatIsWrong) {
    const Counted well(mixedKeys());
    const std::string good = textReport(well.report(), false);
    EXPECT_EQ(good.substr(0, good.find('\n')), "verdict: well mixed: searches cost about what an ideal hash's would");
    std::vector<std::string> shared;
    for (int i = 0; i < 64; ++i) shared.push_back(std::string(i % 2 == 0 ? "Aa" : "BB") + std::to_string(i / 2));
    const Counted poorly(shared);
    const std::string bad = textReport(poorly.report(), false);
    EXPECT_EQ(bad.substr(0, bad.find('\n')), "verdict: poorly mixed");
    EXPECT_NE(bad.find("\n  32 groups of keys share a hash, where a random hash would give"), std::string::npos) << bad;
}

TEST(TextReport, ListsQuoteKeysWithSpacesAndShowA64ByteKeyWhole) {
    const std::string long64(62, 'k'), long65(63, 'k');
    const struct {
        std::vector<std::string> keys;
        const char *shown;
    } cases[] = {
        {{"Aa BB", "BB Aa"}, "2 keys: 'Aa BB' 'BB Aa'\n"},
        {{"it'sAa", "it'sBB"}, "2 keys: 'it\\x27sAa' 'it\\x27sBB'\n"},
        {{"Aa", "BB"}, "2 keys: Aa BB\n"},
        {{long64 + "Aa", long64 + "BB"}, nullptr},
    };
    for (const auto &c : cases) {
        const Counted counted(c.keys);
        const std::string text = textReport(counted.report(), false);
        if (c.shown != nullptr) {
            EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("    " + c.keys[0] + "\n"), std::string::npos) << text;
        }
    }
    const Counted cutKeys({long65 + "Aa", long65 + "BB"});
    const std::string cut = textReport(cutKeys.report(), false);
    EXPECT_NE(cut.find("...kkkkkkkkkkkkkkkkkkkkkkkkkkAa (65 bytes)"), std::string::npos) << cut;
    EXPECT_EQ(listedName("", 0, false), "''");
}

TEST(TextReport, TimesOnlyWhenTimed) {
    const Counted counted({"a", "b"});
    TableReport r = counted.report();
    r.internMs = 12.5;
    EXPECT_EQ(textReport(r, false).find("ms"), std::string::npos);
    EXPECT_EQ(jsonReport(r).find("timeMs"), std::string::npos);
    EXPECT_EQ(jsonReport(r).find("peakProcessBytes"), std::string::npos);
    r.timed = true;
    EXPECT_NE(textReport(r, false).find("read and intern 12.5 ms"), std::string::npos);
    EXPECT_NE(jsonReport(r).find("\"readAndIntern\": 12.500"), std::string::npos);
}

TEST(JsonReport, BucketBoundsAreNumbers) {
    const Counted counted({"a"});
    const std::string json = jsonReport(counted.report());
    EXPECT_NE(json.find("{\"range\": \"5-8\", \"from\": 5, \"to\": 8, \"count\": 0}"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"range\": \"257+\", \"from\": 257, \"to\": null, \"count\": 0}"), std::string::npos);
    EXPECT_EQ(json.find("\"format\": " + std::to_string(kJsonFormat)), 1u);
}

TEST(Svg, TextIsEscaped) {
    EXPECT_EQ(xmlText("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
    // U+FFFE and U+FFFF are not XML characters; U+FFFD is.
    EXPECT_EQ(xmlText("\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD"), "\\xEF\\xBF\\xBE\\xEF\\xBF\\xBF\xEF\xBF\xBD");
    const Counted counted({"<&>Aa", "<&>BB", "\x01\"Aa", "\x01\"BB"});
    const std::string svg = svgPicture(counted.report());
    EXPECT_NE(svg.find("&lt;&amp;&gt;Aa"), std::string::npos);
    EXPECT_NE(svg.find("\\x01&quot;Aa"), std::string::npos);
    EXPECT_EQ(svg.find("<&"), std::string::npos);
    EXPECT_EQ(svg.find('\x01'), std::string::npos);
}

// The keys of `keys`, each a C string.
std::vector<std::string> keysOf(const std::vector<const char *> &keys) { return {keys.begin(), keys.end()}; }

TEST(TableAnalysis, RunsCostlyKeysAndTheKeysOfARunInTheirOrder) {
    // Single bytes hash to their value, and 256 slots take them at home:
    // a and c are two runs of one slot, none listed; a b and x y two runs
    // of 2, the lower first; a and b cost 1 each, the first seen first.
    // Aa and BB share home 64, BB one slot down: the run 63-64 lists BB,
    // furthest from home, first.
    const struct {
        std::vector<std::string> keys;
        std::vector<uint32_t> runFirsts;
        std::vector<std::string> firstRunKeys, costliest;
    } cases[] = {
        {{"a", "c"}, {}, {}, {"a", "c"}},
        {{"a", "b", "x", "y"}, {97, 120}, {"a", "b"}, {"a", "b", "x", "y"}},
        {{"y", "x", "b", "a"}, {97, 120}, {"a", "b"}, {"y", "x", "b", "a"}},
        {{"Aa", "BB"}, {63}, {"BB", "Aa"}, {"BB", "Aa"}},
    };
    for (const auto &c : cases) {
        const Counted counted(c.keys);
        const TableReport r = counted.report();
        std::vector<uint32_t> firsts;
        for (const ::Run &run : r.longestRuns) firsts.push_back(run.first);
        EXPECT_EQ(firsts, c.runFirsts) << c.keys[0];
        if (!r.longestRuns.empty()) {
            EXPECT_EQ(keysOf(r.longestRuns.front().keys), c.firstRunKeys) << c.keys[0];
        }
        std::vector<std::string> costliest;
        for (const CostlyKey &k : r.costliest) costliest.push_back(k.key);
        EXPECT_EQ(costliest, c.costliest) << c.keys[0];
    }
}

TEST(TextReport, RunsShowTheirSlotsLowestToHighest) {
    // Three keys of hash 256 take slots 0, 255 and 254, and one of hash 1
    // slot 1: a run that wraps past the last slot.
    const struct {
        std::vector<std::string> keys;
        const char *shown;
    } cases[] = {
        {{"Aa", "BB"}, "\n  slots 63-64, 2 slots: BB Aa\n"},
        {{"\x08\x08", "\x07'", "\x06" "F", "\x01"}, "\n  slots 0-1 and 254-255, 4 slots:"},
    };
    for (const auto &c : cases) {
        const Counted counted(c.keys);
        const std::string text = textReport(counted.report(), false);
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    }
}

TEST(TextReport, HistogramRowsReachTheLastBucketEitherTableHas) {
    // a to z take slots 97 to 122 at home; the ideal table of 26 keys has
    // some a slot from home, so the hits keep the row of 2 that only it has.
    std::vector<std::string> keys;
    for (char c = 'a'; c <= 'z'; ++c) keys.emplace_back(1, c);
    const Counted counted(keys);
    const TableReport r = counted.report();
    ASSERT_EQ(r.hitPerKey.max, 1u);
    ASSERT_NE(r.ideal.hit.counts[1], 0u);
    const std::string line = row(textReport(r, false), "hits, one search per distinct key", "2");
    EXPECT_NE(line.find("  0   0.0%"), std::string::npos) << line;
}

TEST(TextReport, SizesInTheLargestUnitThatKeepsAWholeNumber) {
    const struct {
        uint64_t bytes;
        const char *shown;
    } cases[] = {
        {1, "1 byte"}, {1023, "1023 bytes"}, {1024, "1.0 KiB"}, {1048575, "1.0 MiB"},
        {1048576, "1.0 MiB"}, {1572864, "1.5 MiB"}, {uint64_t{1} << 40, "1.0 TiB"}, {UINT64_MAX, "16.0 EiB"},
    };
    const Counted counted({"a"});
    TableReport r = counted.report();
    for (const auto &c : cases) {
        r.slotBytes = c.bytes;
        const std::string text = textReport(r, false);
        const std::string line = text.substr(text.find("  slot array"), text.find('\n', text.find("  slot array")) -
                                                                            text.find("  slot array"));
        EXPECT_EQ(line, printed("  slot array      %12s", c.shown)) << c.bytes;
    }
}

TEST(TextReport, ExpectedNumbersArePlainFigures) {
    const struct {
        double value;
        const char *shown;
    } cases[] = {
        {0, "0"}, {2.3e8, "230000000"}, {1047.3, "1047"}, {999.6, "1000"}, {999.4, "999"},
        {39.5, "39.5"}, {0.00195, "0.00195"}, {0.001, "0.001"}, {6.98e-10, "<0.001"},
    };
    for (const auto &c : cases) EXPECT_EQ(plainFigure(c.value), c.shown) << c.value;
    const Counted counted({"a"});
    TableReport r = counted.report();
    r.ideal.hashGroups = 1047.3;
    r.ideal.keysSharingHash = 2094.6;
    const std::string text = textReport(r, false);
    EXPECT_NE(text.find("\n  shared-hash groups           0        1047\n"
                        "  keys in them                 0        2095\n"),
              std::string::npos)
        << text;
}

TEST(Verdict, NamesTheCauseFirst) {
    // One hash for every key, or for half of them: the group is the first
    // reason, then what it costs.  Bytes 1, 3, ... 63 crowd the lowest 64
    // of 8192 slots (half full against a quarter) at no cost worth the
    // name, so alone they leave the table well mixed; bytes 1 to 63 fill
    // those slots and make misses dearer: then they are a reason, before
    // the cost.
    std::vector<std::string> half = flood(9), spaced = mixedKeys(), filled = mixedKeys();
    for (const std::string &key : mixedKeys()) half.push_back("z" + key.substr(0, 8));
    half.resize(1024);
    for (char c = 1; c < 64; ++c) {
        if (c % 2 == 1) spaced.emplace_back(1, c);
        filled.emplace_back(1, c);
    }
    const struct {
        const char *what;
        std::vector<std::string> keys;
        std::vector<std::string> problemsStart;
    } cases[] = {
        {"all of one hash", flood(12),
         {"4096 keys, all of them, share one hash, 0xBC6A4300", "hits inspect 2048.50 slots on average"}},
        {"half of one hash", half, {"512 keys, 50% of them, share one hash, 0x", "hits inspect"}},
        {"low slots crowded at no cost", spaced, {}},
        {"low slots crowded at a cost", filled, {"short keys crowd the lowest 64 slots: 100% full, 25% overall"}},
    };
    for (const auto &c : cases) {
        const Counted counted(c.keys);
        const TableReport r = counted.report();
        ASSERT_EQ(r.problems.size() >= c.problemsStart.size(), true) << c.what << ": " << textReport(r, false);
        for (size_t i = 0; i < c.problemsStart.size(); ++i)
            EXPECT_EQ(r.problems[i].substr(0, c.problemsStart[i].size()), c.problemsStart[i]) << c.what;
        if (c.problemsStart.empty()) {
            EXPECT_TRUE(r.lowSlots.crowded()) << c.what;
            EXPECT_EQ(verdictOf(r), "well mixed: searches cost about what an ideal hash's would")
                << textReport(r, false);
        }
    }
}

}  // namespace
