// SPDX-License-Identifier: MIT
// intern_lines.cpp - see intern_lines.h.
//
// A line is looked up straight in the reader's chunk; only a new key is
// copied, into its counter's arena, so memory follows the distinct keys,
// not the input.  The loop is one template over three engines, which say
// how a batch of lines is keyed, prefetched and counted:
//   LayoutEngine    whole lines into the module's table (the report);
//   CountingEngine  each line's chosen key into the seeded table;
//   PairedEngine    both, for --stats or --svg beside a counting mode.
#include "intern_lines.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "count/counting.h"
#include "failure.h"
#include "key/key_hash.h"
#include "table/flood_watch.h"

namespace {

using counting::Added;
using counting::Stage;

constexpr size_t kBatch = 256;

// The report's counting: whole lines into the module's table.
class LayoutEngine {
public:
    explicit LayoutEngine(KeyCounter &counter) : counter_(counter) {}
    void prepare(LineReader::Line *lines, size_t count) {
        for (size_t i = 0; i < count; ++i)
            keys_[i] = lines[i].hasNul ? LineKey{0, 0} : lineKeyOf(lines[i].bytes, lines[i].length);
    }
    void prefetch(size_t i, Stage stage) const { counter_.prefetch(keys_[i].hash, stage); }
    Added add(const LineReader::Line &line, size_t i) {
        return counter_.add(line.bytes, line.length, keys_[i].hash, keys_[i].head);
    }
    // Shows progress while the table's searches are long.
    void afterBatch(Progress &progress, uint64_t lines) {
        watch_.after(counter_.tableSearches(), counter_.slotsInspected());
        if (watch_.flooded()) progress.slowSearches(lines, watch_.lastMean());
    }

private:
    KeyCounter &counter_;
    LineKey keys_[kBatch] = {};
    FloodWatch watch_;
};

// The counting modes': the key of each line (--field, --ignore-case) into
// the seeded table.
class CountingEngine {
public:
    CountingEngine(SeededCounter &counter, const KeyChoice &choice) : counter_(counter), choice_(choice) {}

    void prepare(LineReader::Line *lines, size_t count) {
        if (choice_.foldCase) {
            // Room for every folded key of the batch, so that none moves.
            size_t bytes = 0;
            for (size_t i = 0; i < count; ++i) bytes += lines[i].length;
            folded_.clear();
            folded_.reserve(bytes);
        }
        for (size_t i = 0; i < count; ++i) {
            const LineReader::Line &line = lines[i];
            if (!line.hasNul) keys_[i] = keyOf(line);
        }
    }
    void prefetch(size_t i, Stage stage) const { counter_.prefetch(keys_[i].hash, stage); }
    Added add(const LineReader::Line &line, size_t i) {
        const Key &key = keys_[i];
        return counter_.add(key.bytes, key.length, key.hash, key.head, line.bytes, line.length, key.offset);
    }
    void afterBatch(Progress &, uint64_t) {}

private:
    struct Key {
        const char *bytes;
        size_t length;
        size_t offset;  // where it starts in its line
        uint64_t hash;
        uint64_t head;
    };

    // The key of `line`, folded into folded_ when folding, and its hashes.
    Key keyOf(const LineReader::Line &line) {
        Key key;
        if (choice_.wholeLine()) {
            key = {line.bytes, line.length, 0, 0, paddedHeadOf(line.bytes, line.length)};
        } else {
            const KeySpan span = fieldOf(line.bytes, line.length, choice_.field, choice_.delimiter);
            key = {line.bytes + span.offset, span.length, span.offset, 0, 0};
            if (choice_.foldCase) {
                const size_t at = folded_.size();
                for (size_t j = 0; j < key.length; ++j) folded_.push_back(foldedAscii(key.bytes[j]));
                key.bytes = folded_.data() + at;
            }
            key.head = headOf(key.bytes, key.length);
        }
        key.hash = counter_.hashOf(key.bytes, key.length, key.head);
        return key;
    }

    SeededCounter &counter_;
    KeyChoice choice_;
    Key keys_[kBatch] = {};
    std::vector<char> folded_;
};

// --stats or --svg beside a counting mode: each line is counted in the
// seeded table, whose order and counts the output follows, and entered in
// the module's table too, whose layout the report shows, in the same pass.
// The module's table costs there what it costs in the report's own modes.
class PairedEngine {
public:
    PairedEngine(CountingEngine &counting, LayoutEngine &layout) : counting_(counting), layout_(layout) {}
    void prepare(LineReader::Line *lines, size_t count) {
        counting_.prepare(lines, count);
        layout_.prepare(lines, count);
    }
    void prefetch(size_t i, Stage stage) const {
        counting_.prefetch(i, stage);
        layout_.prefetch(i, stage);
    }
    Added add(const LineReader::Line &line, size_t i) {
        if (layout_.add(line, i) == Added::OutOfMemory) return Added::OutOfMemory;
        return counting_.add(line, i);
    }
    void afterBatch(Progress &progress, uint64_t lines) { layout_.afterBatch(progress, lines); }

private:
    CountingEngine &counting_;
    LayoutEngine &layout_;
};

// Drops the CR that ends each line.
void dropFinalCr(LineReader::Line *lines, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        LineReader::Line &line = lines[i];
        if (line.length != 0 && line.bytes[line.length - 1] == '\r') line.bytes[--line.length] = '\0';
    }
}

// A line holding a NUL, line `number` of input `input`: throws Failure
// naming it, or counts it as skipped with --skip-bad.
void refuseOrSkip(const LineRules &rules, Interned &seen, size_t input, const std::string &name, uint64_t number,
                  const LineReader::Line &line) {
    const std::string here = placeOf(name, number);
    if (!rules.skipBad) {
        const auto *nul = static_cast<const char *>(std::memchr(line.bytes, '\0', line.length));
        throw Failure{here + ": byte " + std::to_string(nul - line.bytes + 1) +
                          " of the line is a NUL, which no key can hold (--skip-bad skips such lines)",
                      1};
    }
    if (seen.skipped++ == 0) {
        seen.firstSkipped = here;
        seen.firstSkippedLine = number;
        seen.firstSkippedInput = input;
    }
}

// Counts every line `reader` gives with `engine`; with streamNewLines
// writes each new one.
//
// Each batch is hashed first.  Then, while a line is counted, the searches
// for later lines of the batch are started (prefetch): the cache and table
// slots kAhead lines ahead, the entry in that slot half as far ahead and
// its key a quarter as far.  Throws Failure on a NUL line (without
// --skip-bad) and when out of memory.
template <typename Engine>
void internLines(const LineRules &rules, Interned &seen, OutputBuffer &out, Engine &engine, size_t input,
                 const std::string &name, LineReader &reader, Progress &progress) {
    constexpr size_t kAhead = 16;
    LineReader::Line lines[kBatch];
    const char terminator = rules.inputs.terminator;
    while (const size_t count = reader.next(lines, kBatch)) {
        const uint64_t firstNumber = reader.lineNumber() - count + 1;
        seen.lines += count;
        if (rules.crlf) dropFinalCr(lines, count);
        engine.prepare(lines, count);
        for (size_t i = 0; i < count; ++i) {
            if (i + kAhead < count && !lines[i + kAhead].hasNul) engine.prefetch(i + kAhead, Stage::Slots);
            if (i + kAhead / 2 < count && !lines[i + kAhead / 2].hasNul) engine.prefetch(i + kAhead / 2, Stage::Entry);
            if (i + kAhead / 4 < count && !lines[i + kAhead / 4].hasNul) engine.prefetch(i + kAhead / 4, Stage::Key);
            const LineReader::Line &line = lines[i];
            if (line.hasNul) {
                refuseOrSkip(rules, seen, input, name, firstNumber + i, line);
                continue;
            }
            const Added added = engine.add(line, i);
            if (added == Added::OutOfMemory)
                throw Failure{placeOf(name, firstNumber + i) + ": out of memory: the table could not take this key", 1};
            if (added == Added::New && rules.streamNewLines) {
                out.append(line.bytes, line.length);
                out.endRecord(terminator);
            }
        }
        engine.afterBatch(progress, seen.lines);
    }
}

// Reads every input with `engine`; then says how many lines were skipped.
template <typename Engine>
Interned internInputs(const LineRules &rules, OutputBuffer &out, Engine &engine) {
    Interned seen;
    seen.read = readInputs(
        rules.inputs, [&out] { out.flush(); },
        [&](size_t input, const std::string &name, LineReader &reader, Progress &progress) {
            internLines(rules, seen, out, engine, input, name, reader, progress);
        });
    seen.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - rules.inputs.start).count();
    if (seen.skipped != 0) {
        std::fprintf(stderr, "internstat: skipped %" PRIu64 " line%s holding a NUL byte (the first at %s)\n",
                     seen.skipped, seen.skipped == 1 ? "" : "s", seen.firstSkipped.c_str());
    }
    return seen;
}

}  // namespace

Interned internForLayout(const LineRules &rules, KeyCounter &layout, OutputBuffer &out) {
    LayoutEngine engine(layout);
    return internInputs(rules, out, engine);
}

Interned internForCounts(const LineRules &rules, const KeyChoice &key, SeededCounter &counter, KeyCounter *layout,
                         OutputBuffer &out) {
    CountingEngine counting(counter, key);
    if (layout == nullptr) return internInputs(rules, out, counting);
    LayoutEngine layoutEngine(*layout);
    PairedEngine engine(counting, layoutEngine);
    return internInputs(rules, out, engine);
}
