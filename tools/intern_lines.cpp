// SPDX-License-Identifier: MIT
// intern_lines.cpp - see intern_lines.h.
//
// A line is looked up straight in the reader's chunk; only a new key is
// copied, into its counter's arena, so memory follows the distinct keys,
// not the input.  A line longer than a chunk is not copied at all: its
// reader buffer is kept instead (KeptBuffers), so it is held once.  The
// loop is one template over three engines, which say how a batch of lines
// is keyed, prefetched and counted:
//   LayoutEngine    each line's key into the module's table (the report);
//   CountingEngine  each line's key into the seeded table;
//   PairedEngine    both, for --stats or --svg beside a counting mode.
// Both tables key on the same part of each line (key/key_choice.h).
#include "intern_lines.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "count/counting.h"
#include "failure.h"
#include "hashtab.hpp"
#include "key/key_hash.h"
#include "table/flood_watch.h"

namespace {

using counting::Added;
using counting::Stage;

constexpr size_t kBatch = 256;

// Room for the keys of one batch that do not lie in their line as read:
// built from fields, or copied out, folded and NUL-terminated, for the
// module's table beside a counting mode.
// Its bytes do not move while a batch is keyed, and zero bytes follow the
// last key: a head is read in one word, and the module's hash kernels read
// the aligned blocks that hold a key and its NUL.
class KeyScratch {
public:
    // Makes room for `bytes` keyed from the start.  After a batch that
    // needed much more (a long line), gives the rest back.
    void start(size_t bytes) {
        const size_t needed = bytes + kPadding;
        if (room_.size() < needed || (room_.size() > kKeptAtMost && needed <= kKeptAtMost))
            std::vector<char>(needed).swap(room_);
        used_ = 0;
    }
    // Where the next key goes, and that key taking `length` bytes.
    char *next() { return room_.data() + used_; }
    char *take(size_t length) {
        char *const at = next();
        used_ += length;
        return at;
    }

private:
    static constexpr size_t kPadding = 64;
    static constexpr size_t kKeptAtMost = size_t{4} << 20;
    std::vector<char> room_;
    size_t used_ = 0;
};

// The bytes of a batch's lines, and each its NUL.
size_t batchBytes(const LineReader::Line *lines, size_t count) {
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i) bytes += lines[i].length + 1;
    return bytes;
}

// The report's counting: each line's key into the module's table.
class LayoutEngine {
public:
    // With `inPlace`, a key that is not the whole line is written over its
    // line's start: the report's own modes, where nothing else reads the
    // lines.  Otherwise it is copied out.
    LayoutEngine(KeyCounter &counter, const KeyChoice &choice, bool inPlace)
        : counter_(counter), choice_(choice), inPlace_(inPlace) {}

    void prepare(LineReader::Line *lines, size_t count) {
        if (!choice_.wholeLine() && !inPlace_) scratch_.start(batchBytes(lines, count));
        for (size_t i = 0; i < count; ++i)
            if (!lines[i].hasNul) keys_[i] = keyOf(lines[i]);
    }
    void prefetch(size_t i, Stage stage) const { counter_.prefetch(keys_[i].hash.hash, stage); }
    // With `lasting`, the line outlives the table, and so does a key at
    // its start.
    Added add(const LineReader::Line &line, size_t i, bool lasting) {
        const Key &key = keys_[i];
        const bool held = lasting && key.bytes == line.bytes;
        const Added added = counter_.add(key.bytes, key.length, key.hash.hash, key.hash.head, held);
        if (lasting) kept_ = held && added == Added::New;
        return added;
    }
    // Whether the last add held its line where it was read.
    bool kept() const { return kept_; }
    // The report streams no lines; the loop asks all engines alike.
    void writeNew(const LineReader::Line &line, size_t, OutputBuffer &out) const { out.append(line.bytes, line.length); }
    // Shows progress while the table's searches are long.
    void afterBatch(Progress &progress, uint64_t lines) {
        watch_.after(counter_.tableSearches(), counter_.slotsInspected());
        if (watch_.flooded()) progress.slowSearches(lines, watch_.lastMean());
    }

private:
    struct Key {
        const char *bytes;  // NUL-terminated, with 8 readable bytes from its start
        size_t length;
        LineKey hash;
    };

    Key keyOf(LineReader::Line &line) {
        if (choice_.wholeLine()) return {line.bytes, line.length, lineKeyOf(line.bytes, line.length)};
        char *const to = inPlace_ ? line.bytes : scratch_.next();
        const KeyPlace place = placeKey(choice_, line.bytes, line.length, to);
        if (!place.built) std::memmove(to, line.bytes + place.offset, place.length);
        if (choice_.foldCase) foldAscii(to, to, place.length);
        to[place.length] = '\0';
        if (!inPlace_) scratch_.take(place.length + 1);
        return {to, place.length, lineKeyOf(to, place.length)};
    }

    KeyCounter &counter_;
    const KeyChoice &choice_;
    bool inPlace_;
    bool kept_ = false;
    Key keys_[kBatch] = {};
    KeyScratch scratch_;
    FloodWatch watch_;
};

// The counting modes': each line's key into the seeded table, which keeps
// the first line of each key, or with -o the key.
class CountingEngine {
public:
    CountingEngine(SeededCounter &counter, const KeyChoice &choice, bool onlyKey)
        : counter_(counter), choice_(choice), onlyKey_(onlyKey) {}

    void prepare(LineReader::Line *lines, size_t count) {
        // The whole line, the common case, in a loop of its own.
        if (choice_.wholeLine()) {
            for (size_t i = 0; i < count; ++i) {
                const LineReader::Line &line = lines[i];
                if (line.hasNul) continue;
                const uint64_t head = paddedHeadOf(line.bytes, line.length);
                keys_[i] = {line.bytes, line.length, 0, false, counter_.hashOf(line.bytes, line.length, head), head};
            }
            return;
        }
        // One field split at a byte, -f N: a loop of its own too.
        if (choice_.oneField() && !choice_.blanks) {
            const unsigned field = choice_.fields[0].first;
            const char delimiter = choice_.delimiter;
            const bool fold = choice_.foldCase;
            for (size_t i = 0; i < count; ++i) {
                const LineReader::Line &line = lines[i];
                if (line.hasNul) continue;
                const KeyPlace place = fieldOf(line.bytes, line.length, field, delimiter, false, true);
                const char *const bytes = line.bytes + place.offset;
                uint64_t head = paddedHeadOf(bytes, place.length);
                if (fold) head = foldedWord(head);
                keys_[i] = {bytes, place.length, place.offset, false, counter_.hashOf(bytes, place.length, head), head};
            }
            return;
        }
        // Built keys, each at most its line's length.
        if (!choice_.fields.empty() && !choice_.oneField()) scratch_.start(batchBytes(lines, count));
        for (size_t i = 0; i < count; ++i) {
            const LineReader::Line &line = lines[i];
            if (!line.hasNul) keys_[i] = keyOf(line);
        }
    }
    void prefetch(size_t i, Stage stage) const { counter_.prefetch(keys_[i].hash, stage); }
    // With `lasting`, the line outlives the counter, which may then hold it
    // where it is.
    Added add(const LineReader::Line &line, size_t i, bool lasting) {
        const Key &key = keys_[i];
        SeededCounter::KeptLine keep;
        if (onlyKey_) {
            // The key alone, NUL-terminated where it ends its line.
            const bool endsLine = !key.built && key.offset + key.length == line.length;
            keep = {key.bytes, key.length, 0, nullptr, lasting && endsLine};
        } else {
            keep = {line.bytes, line.length, key.offset, key.built ? key.bytes : nullptr, lasting && !key.built};
        }
        const Added added = counter_.add(key.bytes, key.length, key.hash, key.head, keep);
        if (lasting) kept_ = keep.lasting && added == Added::New;
        return added;
    }
    bool kept() const { return kept_; }
    // What --unique writes for line `i` when its key is new: the line, or
    // with -o its key as read.
    void writeNew(const LineReader::Line &line, size_t i, OutputBuffer &out) const {
        if (onlyKey_) {
            out.append(keys_[i].bytes, keys_[i].length);
        } else {
            out.append(line.bytes, line.length);
        }
    }
    void afterBatch(Progress &, uint64_t) {}

private:
    struct Key {
        const char *bytes;  // the key as read; the counter folds it with -i
        size_t length;
        size_t offset;      // where it starts in the line, unless built
        bool built;         // built from the line's fields, elsewhere
        uint64_t hash;
        uint64_t head;      // folded with -i
    };

    // The key of `line` and its hashes.  A line's bytes, and the scratch,
    // have 8 readable bytes from any key's start.
    Key keyOf(const LineReader::Line &line) {
        Key key;
        if (choice_.fields.empty()) {
            key = {line.bytes, line.length, 0, false, 0, paddedHeadOf(line.bytes, line.length)};
        } else {
            const KeyPlace place =
                choice_.oneField()
                    ? fieldOf(line.bytes, line.length, choice_.fields[0].first, choice_.delimiter, choice_.blanks, true)
                    : placeKey(choice_, line.bytes, line.length, scratch_.next());
            const char *const bytes = place.built ? scratch_.take(place.length) : line.bytes + place.offset;
            key = {bytes, place.length, place.offset, place.built, 0, paddedHeadOf(bytes, place.length)};
        }
        if (choice_.foldCase) key.head = foldedWord(key.head);
        key.hash = counter_.hashOf(key.bytes, key.length, key.head);
        return key;
    }

    SeededCounter &counter_;
    const KeyChoice &choice_;
    bool onlyKey_;
    bool kept_ = false;
    Key keys_[kBatch] = {};
    KeyScratch scratch_;
};

// --stats or --svg beside a counting mode: each line is counted in the
// seeded table, whose order and counts the output follows, and its key
// entered in the module's table too, whose layout the report shows, in the
// same pass.  The module's table costs there what it costs in the report's
// own modes.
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
    Added add(const LineReader::Line &line, size_t i, bool lasting) {
        if (layout_.add(line, i, lasting) == Added::OutOfMemory) return Added::OutOfMemory;
        return counting_.add(line, i, lasting);
    }
    bool kept() const { return counting_.kept() || layout_.kept(); }
    void writeNew(const LineReader::Line &line, size_t i, OutputBuffer &out) const { counting_.writeNew(line, i, out); }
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
// for later lines of the batch are started (prefetch), each stage some
// lines further ahead than the next, by the module header's batch driver
// (zel::searchInStages).  Throws Failure on a NUL line (without
// --skip-bad) and when out of memory.
template <typename Engine>
void internLines(const LineRules &rules, Interned &seen, KeptBuffers &kept, OutputBuffer &out, Engine &engine,
                 size_t input, const std::string &name, LineReader &reader, Progress &progress) {
    LineReader::Line lines[kBatch];
    const char terminator = rules.inputs.terminator;
    while (const size_t count = reader.next(lines, kBatch)) {
        const uint64_t firstNumber = reader.lineNumber() - count + 1;
        seen.lines += count;
        if (rules.crlf) dropFinalCr(lines, count);
        engine.prepare(lines, count);
        // A line longer than a chunk comes first, at the start of its
        // buffer: the buffer is set aside before the line is counted, so
        // that a new key can be held there, and given back after the batch
        // if it is not.
        const bool lasting = reader.longRecord() && !lines[0].hasNul;
        if (lasting && !reader.keepBuffer(kept))
            throw Failure{placeOf(name, firstNumber) + ": out of memory holding this line", 1};
        // Counts line `i`; returns whether it was held where it was read.
        const auto countLine = [&](size_t i, bool lastingLine) {
            const LineReader::Line &line = lines[i];
            if (line.hasNul) {
                refuseOrSkip(rules, seen, input, name, firstNumber + i, line);
                return false;
            }
            const Added added = engine.add(line, i, lastingLine);
            if (added == Added::OutOfMemory)
                throw Failure{placeOf(name, firstNumber + i) + ": out of memory: the table could not take this key", 1};
            if (added == Added::New && rules.streamNewLines) {
                engine.writeNew(line, i, out);
                out.endRecord(terminator);
            }
            return lastingLine && engine.kept();
        };
        zel::searchInStages(
            count,
            [&](size_t j, Stage stage) {
                if (!lines[j].hasNul) engine.prefetch(j, stage);
            },
            [&](size_t i) {
                if (i != 0 || !lasting) {
                    countLine(i, false);
                } else if (!countLine(i, true)) {
                    kept.releaseLast();
                }
            });
        engine.afterBatch(progress, seen.lines);
    }
}

// Reads every input with `engine`; then says how many lines were skipped.
template <typename Engine>
Interned internInputs(const LineRules &rules, KeptBuffers &kept, OutputBuffer &out, Engine &engine) {
    Interned seen;
    seen.read = readInputs(
        rules.inputs, [&out] { out.flush(); },
        [&](size_t input, const std::string &name, LineReader &reader, Progress &progress) {
            internLines(rules, seen, kept, out, engine, input, name, reader, progress);
        });
    seen.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - rules.inputs.start).count();
    if (seen.skipped != 0) {
        std::fprintf(stderr, "internstat: skipped %" PRIu64 " line%s holding a NUL byte (the first at %s)\n",
                     seen.skipped, seen.skipped == 1 ? "" : "s", seen.firstSkipped.c_str());
    }
    return seen;
}

}  // namespace

Interned internForLayout(const LineRules &rules, KeyCounter &layout, KeptBuffers &kept, OutputBuffer &out) {
    LayoutEngine engine(layout, rules.key, true);
    return internInputs(rules, kept, out, engine);
}

Interned internForCounts(const LineRules &rules, SeededCounter &counter, KeyCounter *layout, KeptBuffers &kept,
                         OutputBuffer &out) {
    CountingEngine counting(counter, rules.key, rules.onlyKey);
    if (layout == nullptr) return internInputs(rules, kept, out, counting);
    LayoutEngine layoutEngine(*layout, rules.key, false);
    PairedEngine engine(counting, layoutEngine);
    return internInputs(rules, kept, out, engine);
}
