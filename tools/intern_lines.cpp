// SPDX-License-Identifier: MIT
// intern_lines.cpp - see intern_lines.h.
//
// A line is looked up straight in the reader's chunk; only a new key is
// copied, into its counter's arena, so memory follows the distinct keys,
// not the input.  A line longer than a chunk is not copied at all: its
// reader buffer is kept instead (KeptBuffers), so it is held once.  A key
// that is not that line as read (fields joined, or -i's fold beside a
// counting mode) costs its own bytes once more, one copy for both tables;
// a key shorter than half its line is copied rather than keeping the
// line.  So a line of L bytes keyed on itself or on one field peaks at
// about 1.5 L.
//
// The loop is one template over three engines, which say how a batch of
// lines is keyed, prefetched and counted:
//   LayoutEngine    each line's key into the module's table (the report);
//   CountingEngine  each line's key into the seeded table;
//   PairedEngine    both, for --stats or --svg beside a counting mode.
// Both tables key on the same part of each line (key/key_choice.h).
#include "intern_lines.h"

#include <cassert>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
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
// built from fields, or copied out and folded for the module's table
// beside a counting mode.  A key's bytes do not move while its batch is
// keyed, and a NUL and zero bytes follow each: a head is read in one word,
// and the module's hash kernels read the aligned blocks that hold a key
// and its NUL.  Room is taken as each key needs it, so a long line costs
// its key's bytes, not its own; a long key has a block of its own, which a
// table may hold where it is (keep), rather than copy it.
class KeyScratch {
public:
    KeyScratch() = default;
    ~KeyScratch() {
        for (char *block : ordinary_) allocation_.release(block);
        for (char *block : own_) allocation_.release(block);
    }
    KeyScratch(const KeyScratch &) = delete;
    KeyScratch &operator=(const KeyScratch &) = delete;

    // A new batch: the last one's keys are read no more.  One ordinary
    // block stays for the next keys.
    void start() {
        for (char *block : own_) allocation_.release(block);
        own_.clear();
        while (ordinary_.size() > 1) {
            allocation_.release(ordinary_.back());
            ordinary_.pop_back();
        }
        used_ = 0;
    }
    // Room for a key of `length` bytes, with its NUL and zero bytes after
    // it.  Throws std::bad_alloc.
    char *take(size_t length) {
        if (length > SIZE_MAX - 1 - kPadding) throw std::bad_alloc();
        const size_t needed = length + 1 + kPadding;
        char *at;
        if (needed > kBlockSize / 4) {
            own_.reserve(own_.size() + 1);
            at = allocate(needed);
            own_.push_back(at);
        } else {
            if (ordinary_.empty() || needed > kBlockSize - used_) {
                ordinary_.reserve(ordinary_.size() + 1);
                ordinary_.push_back(allocate(kBlockSize));
                used_ = 0;
            }
            at = ordinary_.back() + used_;
            // The next key starts at this one's NUL's end, over its zeros.
            used_ += length + 1;
        }
        std::memset(at + length, 0, 1 + kPadding);
        return at;
    }
    // Gives the block of `key`, when it is one of its own, to `kept`, which
    // holds it as long as a table may; returns whether it did.  Throws
    // std::bad_alloc, the block then still here.
    bool keep(const char *key, KeptBuffers &kept) {
        for (auto block = own_.begin(); block != own_.end(); ++block) {
            if (*block != key) continue;
            kept.keep(*block, allocation_);
            own_.erase(block);
            return true;
        }
        return false;
    }

private:
    static constexpr size_t kPadding = 64;
    static constexpr size_t kBlockSize = size_t{64} << 10;
    char *allocate(size_t bytes) {
        auto *const block = static_cast<char *>(allocation_.allocate(bytes));
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    Allocation allocation_ = toolAllocation();  // the hook the blocks came from
    std::vector<char *> ordinary_;  // blocks of kBlockSize; keys go into the last
    size_t used_ = 0;               // bytes of the last ordinary block taken
    std::vector<char *> own_;       // blocks of one long key each
};

// Whether a table should hold a key of `keyLength` bytes where it lies in
// a long line that it would otherwise not hold, rather than copy it: a
// short key would keep the whole line.  Each long line then costs at most
// half as much again as its key.
bool worthHolding(size_t keyLength, size_t lineLength) { return keyLength >= lineLength / 2; }

// The report's counting: each line's key into the module's table.
class LayoutEngine {
public:
    // With `inPlace`, a key that is not the whole line is written over its
    // line's start: the report's own modes, and -o without -i beside them,
    // where nothing else reads the lines.  Otherwise it is copied out,
    // unless it is the end of its line as read.  `kept` takes a long line's
    // key that has a block of its own.
    LayoutEngine(KeyCounter &counter, const KeyChoice &choice, bool inPlace, KeptBuffers &kept)
        : counter_(counter), choice_(choice), inPlace_(inPlace), keptBuffers_(kept) {}

    void prepare(LineReader::Line *lines, size_t count) {
        if (unheldKeyBlock_ != nullptr) keptBuffers_.release(unheldKeyBlock_);
        unheldKeyBlock_ = nullptr;
        if (!choice_.wholeLine() && !inPlace_) scratch_.start();
        for (size_t i = 0; i < count; ++i)
            if (!lines[i].hasNul) keys_[i] = keyOf(lines[i]);
    }
    void prefetch(size_t i, Stage stage) const { counter_.prefetch(keys_[i].hash.hash, stage); }
    // With `lasting`, the line outlives the table, and so may a key in it
    // or a long key copied out.
    Added add(const LineReader::Line &line, size_t i, bool lasting) {
        const Key &key = keys_[i];
        const bool inLine = key.inLine && worthHolding(key.length, line.length);
        const bool keyKept = lasting && !key.inLine && scratch_.keep(key.bytes, keptBuffers_);
        const bool held = (lasting && inLine) || keyKept;
        const Added added = counter_.add(key.bytes, key.length, key.hash.hash, key.hash.head, held);
        // The counting engine beside may read the key until the batch ends.
        if (keyKept && added != Added::New) unheldKeyBlock_ = key.bytes;
        if (lasting) kept_ = inLine && added == Added::New;
        heldKeyBlock_ = keyKept && added == Added::New;
        return added;
    }
    // Whether the last add held its line where it was read.
    bool kept() const { return kept_; }
    // Line `i`'s key, and whether the last add held it in a block of its
    // own that `kept` took, for the counting engine beside this one.
    const char *key(size_t i) const { return keys_[i].bytes; }
    size_t keyLength(size_t i) const { return keys_[i].length; }
    bool heldKeyBlock() const { return heldKeyBlock_; }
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
        bool inLine;  // in its line's bytes, else in the scratch
    };

    Key keyOf(LineReader::Line &line) {
        if (choice_.wholeLine()) return {line.bytes, line.length, lineKeyOf(line.bytes, line.length), true};
        // Beside a counting mode a built key's length is found first, then
        // room taken for it.
        const KeyPlace place = placeKey(choice_, line.bytes, line.length, inPlace_ ? line.bytes : nullptr);
        const char *const at = line.bytes + place.offset;
        // A key that ends its line, as read, is NUL-terminated there.
        if (!place.built && place.offset + place.length == line.length &&
            !(choice_.foldCase && foldChanges(at, place.length)))
            return {at, place.length, lineKeyOf(at, place.length), true};
        char *const to = inPlace_ ? line.bytes : scratch_.take(place.length);
        if (!inPlace_ && place.built) placeKey(choice_, line.bytes, line.length, to);
        if (!place.built) std::memmove(to, at, place.length);
        if (choice_.foldCase) foldAscii(to, to, place.length);
        to[place.length] = '\0';
        return {to, place.length, lineKeyOf(to, place.length), inPlace_};
    }

    KeyCounter &counter_;
    const KeyChoice &choice_;
    bool inPlace_;
    KeptBuffers &keptBuffers_;
    bool kept_ = false;
    bool heldKeyBlock_ = false;
    const char *unheldKeyBlock_ = nullptr;  // kept, but not held: released with the next batch
    Key keys_[kBatch] = {};
    KeyScratch scratch_;
    FloodWatch watch_;
};

// The counting modes': each line's key into the seeded table, which keeps
// the first line of each key, or with -o the key.  A key built from fields
// is written over its line's start with -o, which reads no line after its
// key; beside the module's table (PairedEngine) it is the one `layout`
// built, folded with -i, which this counter compares folded: one copy for
// both tables.  Only -o -i builds its own there, to print it as read, and
// writes it over its line too: the layout, prepared first, has its folded
// copy.  With -o without -i every key is the layout's, which then writes
// them over the lines as the report's own modes do.
class CountingEngine {
public:
    // `kept` takes a long line's built key that has a block of its own.
    // `layout`, when given, is prepared first, in place with -o without -i
    // (see internForCounts).
    CountingEngine(SeededCounter &counter, const KeyChoice &choice, bool onlyKey, KeptBuffers &kept,
                   const LayoutEngine *layout = nullptr)
        : counter_(counter),
          choice_(choice),
          onlyKey_(onlyKey),
          keptBuffers_(kept),
          inPlace_(onlyKey && (layout == nullptr || choice.foldCase)),
          layout_(onlyKey && choice.foldCase ? nullptr : layout),
          layoutInPlace_(onlyKey && !choice.foldCase && layout != nullptr) {}

    void prepare(LineReader::Line *lines, size_t count) {
        // The whole line, the common case, in a loop of its own.
        if (choice_.wholeLine()) {
            const SeededCounter::PlainHash hashOf = counter_.plainHash();
            for (size_t i = 0; i < count; ++i) {
                const LineReader::Line &line = lines[i];
                if (line.hasNul) continue;
                const uint64_t head = paddedHeadOf(line.bytes, line.length);
                keys_[i] = {line.bytes, line.length, 0, false, hashOf(line.bytes, line.length, head), head};
            }
            return;
        }
        // The whole line with -i: its head folded, and its hash.
        if (choice_.fields.empty()) {
            for (size_t i = 0; i < count; ++i) {
                const LineReader::Line &line = lines[i];
                if (line.hasNul) continue;
                const uint64_t head = foldedWord(paddedHeadOf(line.bytes, line.length));
                keys_[i] = {line.bytes, line.length, 0, false, counter_.hashOf(line.bytes, line.length, head), head};
            }
            return;
        }
        // -o without -i beside the module's table: the keys it wrote over
        // the lines (a whole line's is the line, as above).
        if (layoutInPlace_) {
            for (size_t i = 0; i < count; ++i) {
                const LineReader::Line &line = lines[i];
                if (line.hasNul) continue;
                const char *const bytes = layout_->key(i);
                const size_t length = layout_->keyLength(i);
                const uint64_t head = paddedHeadOf(bytes, length);
                keys_[i] = {bytes, length, static_cast<size_t>(bytes - line.bytes), false,
                            counter_.hashOf(bytes, length, head), head};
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
        // Built keys go to the scratch.
        if (!choice_.fields.empty() && !choice_.oneField()) scratch_.start();
        for (size_t i = 0; i < count; ++i) {
            const LineReader::Line &line = lines[i];
            if (!line.hasNul) keys_[i] = keyOf(line, i);
        }
    }
    void prefetch(size_t i, Stage stage) const { counter_.prefetch(keys_[i].hash, stage); }
    // With `lasting`, the line outlives the counter, which may then hold it
    // where it is, and a long built key too.
    Added add(const LineReader::Line &line, size_t i, bool lasting) {
        const Key &key = keys_[i];
        const bool keyKept = lasting && key.built &&
                             (layout_ != nullptr ? layout_->heldKeyBlock() : scratch_.keep(key.bytes, keptBuffers_));
        SeededCounter::KeptLine keep;
        if (!onlyKey_) {
            keep = {line.bytes, line.length, key.offset, key.built ? key.bytes : nullptr, lasting, keyKept};
        } else if (lasting && !key.built && worthHolding(key.length, line.length)) {
            // -o: a long key in its line is held there.
            keep = {line.bytes, line.length, key.offset, nullptr, true};
        } else {
            keep = {key.bytes, key.length, 0, nullptr, keyKept};
        }
        const Added added = counter_.add(key.bytes, key.length, key.hash, key.head, keep);
        if (keyKept && layout_ == nullptr && added != Added::New) keptBuffers_.release(key.bytes);
        if (lasting) kept_ = keep.lasting && keep.line == line.bytes && added == Added::New;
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

    // The key on fields of line `i` and its hashes (the loops of prepare
    // take the whole line).  A line's bytes, and the scratch, have 8
    // readable bytes from any key's start.  A built key's length is found
    // first, then room taken for it.
    Key keyOf(const LineReader::Line &line, size_t i) {
        assert(!choice_.fields.empty());
        const KeyPlace place =
            choice_.oneField()
                ? fieldOf(line.bytes, line.length, choice_.fields[0].first, choice_.delimiter, choice_.blanks, true)
                : placeKey(choice_, line.bytes, line.length, nullptr);
        Key key = {line.bytes + place.offset, place.length, place.offset, place.built, 0, 0};
        if (place.built && layout_ != nullptr) {
            key.bytes = layout_->key(i);
        } else if (place.built) {
            char *const to = inPlace_ ? line.bytes : scratch_.take(place.length);
            placeKey(choice_, line.bytes, line.length, to);
            key.bytes = to;
            key.built = !inPlace_;
        }
        key.head = paddedHeadOf(key.bytes, key.length);
        if (choice_.foldCase) key.head = foldedWord(key.head);
        key.hash = counter_.hashOf(key.bytes, key.length, key.head);
        return key;
    }

    SeededCounter &counter_;
    const KeyChoice &choice_;
    bool onlyKey_;
    KeptBuffers &keptBuffers_;
    bool inPlace_;                // built keys are written over their lines
    const LayoutEngine *layout_;  // whose built keys are these, or null
    bool layoutInPlace_;          // and all keys, which it wrote over the lines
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
    // The layout's keys first: the counting engine may take them.
    void prepare(LineReader::Line *lines, size_t count) {
        layout_.prepare(lines, count);
        counting_.prepare(lines, count);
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
        // if it is not; not before, as the batch's other lines lie in it.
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
        bool held = false;
        zel::searchInStages(
            count,
            [&](size_t j, Stage stage) {
                if (!lines[j].hasNul) engine.prefetch(j, stage);
            },
            [&](size_t i) {
                if (i != 0 || !lasting) {
                    countLine(i, false);
                } else {
                    held = countLine(i, true);
                }
            });
        if (lasting && !held) kept.release(lines[0].bytes);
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
    LayoutEngine engine(layout, rules.key, true, kept);
    return internInputs(rules, kept, out, engine);
}

Interned internForCounts(const LineRules &rules, SeededCounter &counter, KeyCounter *layout, KeptBuffers &kept,
                         OutputBuffer &out) {
    if (layout == nullptr) {
        CountingEngine counting(counter, rules.key, rules.onlyKey, kept);
        return internInputs(rules, kept, out, counting);
    }
    // With -o without -i nothing reads a line after its key, which both
    // tables then find where the layout's engine writes it.
    LayoutEngine layoutEngine(*layout, rules.key, rules.onlyKey && !rules.key.foldCase, kept);
    CountingEngine counting(counter, rules.key, rules.onlyKey, kept, &layoutEngine);
    PairedEngine engine(counting, layoutEngine);
    return internInputs(rules, kept, out, engine);
}
