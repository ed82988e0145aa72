// SPDX-License-Identifier: MIT
// Fuzz target for internstat's streaming path, in three modes.
//
// The reader mode runs the chunked line reader, the key counter over the
// real table, and a key arena of its own, and compares them with a plain
// model: split at LF, skip lines holding a NUL, count in a std::map.  A
// line holding a NUL that does not fit the first chunk may be handed out
// cut short (the reader stops assembling it); the model then asks for a
// prefix, and leaves out inputs where such a line meets a failing read or a
// failing buffer growth, whose timing the cut makes depend on the pieces
// read.  The
// input's first 8 bytes choose:
//   0-1  the reader's chunk size (1..4096)
//   2    the most a read returns (1..256)
//   3    the batch size (1..16)
//   4    the mode: below 128 this one; 255 the parser's; otherwise the
//        tool's own line loop
//   5    the arena's block size (96..8256 bytes), so that keys fill blocks
//        and long keys take blocks of their own
//   6-7  one failure: a read failing with an errno after a number of
//        bytes, or the k-th allocation failing in the reader (a buffer
//        growth), in an arena (a block) or in the table; the model says
//        which line meets it and what each part must then hold
// and the rest is the input text.
//
// The tool mode runs internstat itself, in process, on the text as its
// standard input, with --crlf, --skip-bad, --unique, --count, the report or
// --json, and -z (NUL-terminated records) chosen by byte 4, and compares
// what it writes, its exit status and its error lines with the model.
// That is the tool's own loop: CR stripping, the NUL check, the prefetches,
// the counters and their caches, and the report's writers.  Byte 5 adds one
// failure: an allocation through the hook or in the module's table, an
// unreadable input, or a failing write.  Byte 7 chooses the key: fields
// (-f), the delimiter (-F: a byte, awk's runs of blanks, an escape), -i and
// -o, spelt short and clustered or long; the model keys each line by the
// plain rules of key_model.h, and expects the usage error of each setting
// a mode refuses.
//
// The parser mode gives the text's NUL-separated pieces to the option
// parser as arguments: it must give options that keep the key's rules or
// one usage error, and take the first piece as -f's list and as -F's byte
// exactly as plain models of cut's lists and awk's escapes do.
//
// The reader's buffer growth and the arenas' blocks are allocated through
// the hooks below (tools/system/allocation.h), as the module's allocations go
// through its test seam.
//
// Built with -fsanitize=fuzzer it is a libFuzzer target; built with
// replay_main.cpp it replays its seeds and regression inputs as a test.
#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#endif
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "count/key_arena.h"
#include "failure.h"
#include "input/line_reader.h"
#include "internstat.h"
#include "key/key_choice.h"
#include "key_model.h"
#include "key_support.h"
#include "options.h"
#include "system/allocation.h"
#include "table/key_counter.h"

namespace {

[[noreturn]] void fail(const char *what, size_t where) {
    std::fprintf(stderr, "model mismatch: %s at %zu\n", what, where);
    std::abort();
}

// Countdowns of the hooked allocations: 0 fails none, n the n-th from now.
uint64_t readerFailIn = 0, arenaFailIn = 0;
bool failsNow(uint64_t &failIn) { return failIn != 0 && --failIn == 0; }

// The size of each block the hooks gave out, so that a resize can tell a
// growth, which fails where a countdown says, from a shrink, which the
// reader only tries.
std::map<void *, size_t> &blockSizes() {
    static std::map<void *, size_t> sizes;
    return sizes;
}
void *tracked(void *block, size_t bytes) {
    if (block != nullptr) blockSizes()[block] = bytes;
    return block;
}
void trackedRelease(void *block) {
    blockSizes().erase(block);
    std::free(block);
}
// A resize that fails when it grows the block and `fails()` says so.
template <typename Fails>
void *trackedResize(void *block, size_t bytes, Fails fails) {
    const auto known = blockSizes().find(block);
    if ((known == blockSizes().end() || bytes > known->second) && fails()) return nullptr;
    void *const resized = std::realloc(block, bytes);
    if (resized != nullptr) blockSizes().erase(block);
    return tracked(resized, bytes);
}

// The hooks the reader and the arenas are made with, each failing its own
// countdown's allocation: the reader's buffer growths, the arenas' blocks.
void *readerAllocate(size_t bytes) { return failsNow(readerFailIn) ? nullptr : tracked(std::malloc(bytes), bytes); }
void *readerResize(void *block, size_t bytes) {
    return trackedResize(block, bytes, [] { return failsNow(readerFailIn); });
}
void *arenaAllocate(size_t bytes) { return failsNow(arenaFailIn) ? nullptr : tracked(std::malloc(bytes), bytes); }
void *arenaResize(void *block, size_t bytes) {
    return trackedResize(block, bytes, [] { return failsNow(arenaFailIn); });
}
constexpr Allocation kReaderAllocation{readerAllocate, trackedRelease, readerResize},
    kArenaAllocation{arenaAllocate, trackedRelease, arenaResize};
constexpr Allocation kHeap{std::malloc, std::free, std::realloc};

enum class Failure { None, Read, Reader, Arena, Table };

struct Line {
    std::string bytes;
    bool clean;  // holds no NUL
};

std::vector<Line> splitLines(const std::string &text, char terminator = '\n') {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(terminator, start);
        if (end == std::string::npos) end = text.size();
        std::string bytes = text.substr(start, end - start);
        const bool clean = bytes.find('\0') == std::string::npos;
        lines.push_back({std::move(bytes), clean});
        start = end + 1;
    }
    return lines;
}

// What the arena must hold: its documented block rules, step by step.
class ArenaModel {
public:
    enum class Block { None, Ordinary, Own };

    explicit ArenaModel(size_t blockSize) : blockSize_(blockSize) {}

    // The block a copy of `size` bytes needs: none while it fits the
    // ordinary block, its own above a quarter block, else a new ordinary one.
    Block blockFor(size_t size) const {
        if (size <= room_) return Block::None;
        return size > usable() / 4 ? Block::Own : Block::Ordinary;
    }
    // Takes the copy in the block blockFor named, once it was granted.
    void take(size_t size, Block block) {
        if (block == Block::None) {
            room_ -= size;
        } else if (block == Block::Ordinary) {
            reserved += blockSize_;
            room_ = usable() - size;
        } else {
            reserved += kHeader + size;
        }
    }
    size_t reserved = 0;

private:
    static constexpr size_t kHeader = alignof(std::max_align_t);
    size_t usable() const { return blockSize_ - kHeader; }
    size_t blockSize_;
    size_t room_ = 0;
};

// What the table allocates as the counter enters keys: an entry per new key
// and an array when a new key finds it at its growth limit.
struct TableModel {
    enum class Entered { Counted, Refused, KeptUncounted };
    uint32_t slotCount = 256, growLimit = 85, entryCount = 0;

    // Enters one new key; `fails()` is asked once per allocation the table
    // makes and says whether it fails.  A failed enlargement keeps the key.
    template <typename Fails>
    Entered enter(Fails fails) {
        if (fails()) return Entered::Refused;
        if (entryCount < growLimit) {
            ++entryCount;
            return Entered::Counted;
        }
        if (fails()) return Entered::KeptUncounted;
        slotCount *= 2;
        growLimit = slotCount / 3;
        ++entryCount;
        return Entered::Counted;
    }
};

// The reader mode's settings, from the header.
struct ReaderCase {
    size_t chunk, piece, batch, blockSize;
    Failure failure = Failure::None;
    uint64_t nth = 0;  // which allocation of the failing kind fails
    size_t readFailsAfter = SIZE_MAX;

    ReaderCase(const uint8_t *header, size_t textSize)
        : chunk(1 + ((header[0] | header[1] << 8) % 4096)),
          piece(1 + header[2]),
          batch(1 + header[3] % 16),
          blockSize(96 + size_t{header[5]} * 32) {
        switch (header[6] % 8) {
        case 3:
            failure = Failure::Read;
            readFailsAfter = std::min<size_t>(textSize, size_t{header[7]} * 16);
            break;
        case 4:
            failure = Failure::Reader;
            nth = header[7] % 4 + 1;
            break;
        case 5:
            failure = Failure::Arena;
            nth = header[7] + 1;
            break;
        case 6:
            failure = Failure::Table;
            nth = header[7] + 1;
            break;
        }
    }

    // Counts the allocations of `kind`: whether this one is the one that fails.
    bool failsHere(Failure kind) { return failure == kind && ++allocations == nth; }

private:
    uint64_t allocations = 0;  // of the failing kind, so far
};

// Where the model says the reader stops: the lines it hands out, and its
// error then.
struct ReaderEnd {
    size_t linesRead;
    int error;
};
ReaderEnd modelReader(ReaderCase &c, const std::vector<Line> &lines) {
    ReaderEnd end{lines.size(), 0};
    size_t capacity = c.chunk;
    size_t delivered = 0;  // text bytes up to the line's end
    for (size_t i = 0; i < lines.size() && end.error == 0; ++i) {
        const size_t lineEnd = delivered + lines[i].bytes.size();  // where its LF is
        if (lineEnd >= c.readFailsAfter) {
            // Its LF was never read (a last line without one is handed out
            // only at the end of the input, which the failure comes before).
            end.linesRead = i;
            break;
        }
        while (lines[i].clean && lines[i].bytes.size() + 1 > capacity) {
            if (c.failsHere(Failure::Reader)) {
                end.linesRead = i;
                end.error = ENOMEM;
                break;
            }
            capacity *= 2;
        }
        delivered = lineEnd + 1;
    }
    if (c.failure == Failure::Read) end.error = EIO;  // if not before, then after the last LF
    return end;
}

// The counter and the arena under test, each line's key checked against
// what the model says they must answer and hold.
class ReaderParts {
public:
    explicit ReaderParts(ReaderCase &c)
        : case_(c), arena_(c.blockSize), arenaModel_(c.blockSize), counterArenaModel_(KeyArena::kDefaultBlockSize) {}

    // Line `seen`, clean, handed out as `line` with `hash`.
    void check(size_t seen, const LineReader::Line &line, uint32_t hash) {
        const std::string key(line.bytes, line.length);
        const KeyCounter::Added want = checkCounter(seen, line, key, hash);
        if (want == KeyCounter::Added::New) checkArena(seen, line, key);
    }

    // The counter's keys in order, their counts, and our arena's copies.
    void checkKeys() const {
        const std::vector<const char *> keys = keysInOrder(counter_);
        if (keys.size() != distinct_.size()) fail("distinct keys", keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == nullptr || distinct_[i] != keys[i]) fail("key order", i);
            if (counter_.counts()[i] != counts_.at(distinct_[i])) fail("count", i);
        }
        // The copies survived every block change.
        size_t next = 0;
        for (const std::string &key : distinct_) {
            if (next < copies_.size() && key == copies_[next]) ++next;
        }
        if (next != copies_.size()) fail("arena copies", next);
    }

private:
    // Arena blocks are counted in the order asked for: the counter's, then ours.
    bool arenaFails(ArenaModel::Block block) {
        return block != ArenaModel::Block::None && case_.failsHere(Failure::Arena);
    }

    // What the counter must answer for `key`; returns that answer.
    KeyCounter::Added checkCounter(size_t seen, const LineReader::Line &line, const std::string &key, uint32_t hash) {
        KeyCounter::Added want = KeyCounter::Added::Again;
        bool counted = true;
        if (counts_.count(key) == 0) {
            const ArenaModel::Block block = counterArenaModel_.blockFor(key.size() + 1);
            if (arenaFails(block)) {
                want = KeyCounter::Added::OutOfMemory;
                counted = false;
            } else {
                counterArenaModel_.take(key.size() + 1, block);
                using Entered = TableModel::Entered;
                const Entered entered = tableModel_.enter([&] { return case_.failsHere(Failure::Table); });
                want = entered == Entered::Counted ? KeyCounter::Added::New : KeyCounter::Added::OutOfMemory;
                counted = entered != Entered::Refused;
            }
        }
        if (addKey(counter_, line.bytes, line.length, hash) != want) fail("counter's answer", seen);
        if (counted && counts_[key]++ == 0) distinct_.push_back(key);
        if (counter_.keyBytes() != counterArenaModel_.reserved) fail("counter's key bytes", seen);
        return want;
    }

    // Our arena copies each new key.
    void checkArena(size_t seen, const LineReader::Line &line, const std::string &key) {
        const ArenaModel::Block block = arenaModel_.blockFor(key.size() + 1);
        const bool refused = arenaFails(block);
        const char *copy = arena_.copyKey(line.bytes, line.length);
        if ((copy == nullptr) != refused) fail("arena's answer", seen);
        if (!refused) {
            arenaModel_.take(key.size() + 1, block);
            copies_.push_back(copy);
        }
        if (arena_.bytesReserved() != arenaModel_.reserved) fail("arena's bytes", seen);
    }

    ReaderCase &case_;
    KeyCounter counter_;  // its table is set up before any failure is armed
    KeyArena arena_;
    ArenaModel arenaModel_, counterArenaModel_;
    TableModel tableModel_;
    std::vector<std::string> distinct_;  // the model's keys, in order
    std::map<std::string, uint64_t> counts_;
    std::vector<const char *> copies_;
};

// Whether the line `got`, the `seen`-th, is what the model's line `want`
// says the reader hands out with a chunk of `chunk` bytes.
void checkLineRead(size_t seen, const LineReader::Line &got, const Line &want, size_t chunk) {
    // A line holding a NUL comes whole if it fits the first chunk, else as
    // far as the reader assembled it.
    const bool mayBeCut = !want.clean && want.bytes.size() + 1 > chunk;
    if (mayBeCut ? want.bytes.compare(0, got.length, got.bytes, got.length) != 0 || got.length > want.bytes.size()
                 : std::string(got.bytes, got.length) != want.bytes)
        fail("line", seen);
    if (got.hasNul == want.clean) fail("NUL flag", seen);
    if (got.bytes[got.length] != '\0') fail("line not terminated", seen);
}

// The reader mode.
void runReader(const uint8_t *header, const std::string &text) {
    ReaderCase c(header, text.size());
    const std::vector<Line> lines = splitLines(text);
    const bool longNulLine = std::any_of(lines.begin(), lines.end(), [&](const Line &line) {
        return !line.clean && line.bytes.size() + 1 > c.chunk;
    });
    if (longNulLine && (c.failure == Failure::Read || c.failure == Failure::Reader)) return;
    seam::reset();
    const ReaderEnd end = modelReader(c, lines);

    // Run the real parts.
    arenaFailIn = 0;
    size_t offset = 0;
    toolAllocation() = kReaderAllocation;
    LineReader reader(
        [&](char *buffer, size_t room) -> ssize_t {
            if (offset == c.readFailsAfter) {
                errno = EIO;
                return -1;
            }
            const size_t length = std::min({c.piece, room, text.size() - offset, c.readFailsAfter - offset});
            std::memcpy(buffer, text.data() + offset, length);
            offset += length;
            return static_cast<ssize_t>(length);
        },
        c.chunk);
    // Armed once the first chunk is had: the failures counted are growths.
    readerFailIn = c.failure == Failure::Reader ? c.nth : 0;
    toolAllocation() = kArenaAllocation;
    ReaderParts parts(c);
    toolAllocation() = kHeap;
    if (c.failure == Failure::Table) seam::failNth(c.nth);
    if (c.failure == Failure::Arena) arenaFailIn = c.nth;

    std::vector<LineReader::Line> got(c.batch);
    size_t seen = 0;
    while (const size_t count = reader.next(got.data(), c.batch)) {
        for (size_t i = 0; i < count; ++i, ++seen) {
            if (seen >= end.linesRead) fail("line", seen);
            checkLineRead(seen, got[i], lines[seen], c.chunk);
            uint32_t hash;
            if (keyHash(got[i].bytes, got[i].length, hash) != lines[seen].clean) fail("NUL found", seen);
            if (lines[seen].clean) parts.check(seen, got[i], hash);
        }
    }
    if (reader.error() != end.error || seen != end.linesRead || reader.lineNumber() != seen)
        fail("end of input", seen);
    parts.checkKeys();
    seam::reset();
    readerFailIn = arenaFailIn = 0;
}

// A file descriptor holding `bytes`, read from its start: a file in memory
// where Linux has them, else a temporary file, removed once closed.
int memoryFile(const char *name, const std::string &bytes) {
#ifdef __linux__
    const int fd = memfd_create(name, MFD_CLOEXEC);
#else
    (void)name;
    std::FILE *file = std::tmpfile();
    const int fd = file != nullptr ? dup(fileno(file)) : -1;
    if (file != nullptr) std::fclose(file);
#endif
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0)
        fail("memory file", 0);
    return fd;
}

std::string contents(int fd) {
    std::string out;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(got));
    close(fd);
    return out;
}

// One failure the tool mode makes the tool meet (byte 5).
enum class ToolFailure {
    None,
    Allocation,  // the n-th block through the allocation hook
    Table,       // the n-th allocation of the module's table
    Unreadable,  // a directory as a second input, after standard input
    Write,       // standard output is /dev/full (Linux)
};

int failuresLeft = 0;  // the hook's countdown, as in the reader mode
bool countdownFails() { return failuresLeft != 0 && --failuresLeft == 0; }
void *countdownAllocate(size_t bytes) { return countdownFails() ? nullptr : tracked(std::malloc(bytes), bytes); }
void *countdownResize(void *block, size_t bytes) { return trackedResize(block, bytes, countdownFails); }

bool hasLine(const std::string &errors, const std::string &start) {
    for (size_t at = 0; at < errors.size(); at = errors.find('\n', at) + 1) {
        if (errors.compare(at, start.size(), start) == 0) return true;
        if (errors.find('\n', at) == std::string::npos) break;
    }
    return false;
}

// The tool mode's key (byte 7): bits 0-2 the fields (-f), 3-4 the
// delimiter (-F), bit 5 -i, bit 6 -o, bit 7 the long spellings.  The model
// keys each line as key_model.h does, from the manual page's rules.
struct KeySettings {
    KeyChoice choice;
    const char *list = nullptr;       // as -f is given, or null
    const char *delimiter = nullptr;  // as -F is given, or null
    bool onlyKey, longSpelling;

    explicit KeySettings(uint8_t byte) : onlyKey(byte & 64), longSpelling(byte & 128) {
        struct List {
            const char *text;
            std::vector<FieldRange> fields;
        };
        static const List kLists[] = {
            {nullptr, {}}, {"1", {{1, 1}}}, {"2", {{2, 2}}}, {"1,3", {{1, 1}, {3, 3}}},
            {"2-", {{2, FieldRange::kToTheEnd}}}, {"-2", {{1, 2}}}, {"3,1-2", {{1, 3}}}, {"2-3", {{2, 3}}},
        };
        const List &list_ = kLists[byte & 7];
        list = list_.text;
        choice.fields = list_.fields;
        // The delimiter as typed, and as the tool takes it.
        static const char *const kTyped[] = {"\\t", ":", " ", "\\\\"};
        static const char kByte[] = {'\t', ':', ' ', '\\'};
        const unsigned d = (byte >> 3) & 3;
        if (d != 0 || longSpelling) delimiter = kTyped[d];
        choice.delimiter = kByte[d];
        choice.blanks = d == 2;
        choice.foldCase = byte & 32;
    }

    void addArgs(std::vector<std::string> &args) const {
        if (longSpelling) {
            if (list != nullptr) args.push_back(std::string("--field=") + list);
            if (delimiter != nullptr) args.push_back(std::string("--delimiter=") + delimiter);
            if (choice.foldCase) args.push_back("--ignore-case");
            if (onlyKey) args.push_back("--only-key");
            return;
        }
        // Short ones clustered, the value attached to the last.
        std::string cluster = "-";
        if (choice.foldCase) cluster += 'i';
        if (onlyKey) cluster += 'o';
        if (list != nullptr) {
            args.push_back(cluster + "f" + list);
        } else if (cluster.size() > 1) {
            args.push_back(cluster);
        }
        if (delimiter != nullptr) args.push_back(std::string("-F") + delimiter);
    }

    // The start of the usage error the tool must give, or "" when it takes
    // these: the report's modes refuse -o, and -F needs -f, in that order.
    std::string refusal(bool report, bool json) const {
        if (onlyKey && report) {
            const std::string o = longSpelling ? "--only-key" : "-o";
            return json ? o + " and --json exclude each other" : o + " goes with";
        }
        if (delimiter != nullptr && list == nullptr) return longSpelling ? "--delimiter goes with -f" : "-F goes with -f";
        return "";
    }

    // A line's key, as compared, and as -o prints it.
    std::string key(const std::string &line) const { return key_model::key(line, choice); }
    std::string shown(const std::string &line) const {
        if (!onlyKey) return line;
        KeyChoice asRead = choice;
        asRead.foldCase = false;
        return key_model::key(line, asRead);
    }
};

// The tool mode's settings.  Byte 4: bit 0 --crlf, 1 --skip-bad, 2
// --count, 3 -z, 4 the report instead (bit 5: as JSON); byte 5 the
// failure, byte 6 which allocation fails; byte 7 the key.
struct ToolCase {
    bool crlf, skipBad, count, zero, report, json;
    ToolFailure failure;
    uint8_t nth;
    char terminator;
    KeySettings keys;

    explicit ToolCase(const uint8_t *header)
        : crlf(header[4] & 1),
          skipBad(header[4] & 2),
          count(header[4] & 4),
          zero(header[4] & 8),
          report(header[4] & 16),
          json(report && (header[4] & 32)),
          failure(static_cast<ToolFailure>(header[5] % 5)),
          nth(header[6]),
          terminator(zero ? '\0' : '\n'),
          keys(header[7]) {
#ifndef __linux__
        if (failure == ToolFailure::Write) failure = ToolFailure::None;
#endif
    }

    // The tool's arguments.
    std::vector<std::string> args() const {
        std::vector<std::string> args = {"internstat"};
        if (report) {
            if (json) args.push_back("--json");
        } else {
            args.push_back(count ? "--count" : "--unique");
        }
        if (crlf) args.push_back("--crlf");
        if (skipBad) args.push_back("--skip-bad");
        if (zero) args.push_back("-z");
        keys.addArgs(args);
        if (failure == ToolFailure::Unreadable) {
            args.push_back("-");
            args.push_back("/");
        }
        return args;
    }
};

// What the model says the tool writes, its status and its error line.
struct ToolModel {
    std::string want, wantError;
    int wantStatus = 0;
    size_t distinct = 0;
    bool nulStops = false;  // a NUL line ends the run
};
ToolModel modelTool(const ToolCase &c, const std::string &text) {
    std::vector<Line> lines = splitLines(text, c.terminator);
    if (c.crlf) {
        for (Line &line : lines)
            if (!line.bytes.empty() && line.bytes.back() == '\r') line.bytes.pop_back();
    }
    ToolModel m;
    std::map<std::string, uint64_t> counts;
    std::map<std::string, std::string> shown;  // what a listing prints for each key
    std::vector<std::string> distinct;
    size_t skipped = 0, firstSkipped = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].clean) {
            if (c.skipBad) {
                if (skipped++ == 0) firstSkipped = i + 1;
                continue;
            }
            m.wantStatus = 1;
            m.wantError = "internstat: standard input:" + std::to_string(i + 1) + ": byte " +
                          std::to_string(lines[i].bytes.find('\0') + 1) + " of the line is a NUL";
            break;
        }
        const std::string key = c.keys.key(lines[i].bytes);
        if (counts[key]++ == 0) {
            distinct.push_back(key);
            shown[key] = c.keys.shown(lines[i].bytes);
            if (!c.count && !c.report) m.want += shown[key] + c.terminator;
        }
    }
    m.nulStops = m.wantStatus != 0;
    if (c.count && !c.report && !m.nulStops) {
        for (const std::string &key : distinct)
            m.want += std::to_string(counts[key]) + '\t' + shown[key] + c.terminator;
    }
    if (skipped != 0) {
        m.wantError = "internstat: skipped " + std::to_string(skipped) + " line" + (skipped == 1 ? "" : "s") +
                      " holding a NUL byte (the first at standard input:" + std::to_string(firstSkipped) + ")";
    }
    m.distinct = distinct.size();
    return m;
}

// What the tool did, run in process.
struct ToolRun {
    int status;
    std::string written, errors;
    bool allocationFailed, tableFailed;
};

// Runs the tool with the text as its standard input and files for its
// output, meeting the case's failure.
ToolRun runInProcess(const ToolCase &c, const std::string &text) {
    std::vector<std::string> args = c.args();
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    seam::reset();
    const int in = memoryFile("input", text), err = memoryFile("errors", "");
    int out = memoryFile("output", "");
#ifdef __linux__
    const int full = c.failure == ToolFailure::Write ? open("/dev/full", O_WRONLY) : -1;
    if (c.failure == ToolFailure::Write && full < 0) fail("/dev/full", 0);
#else
    const int full = -1;
#endif
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved[3] = {dup(0), dup(1), dup(2)};
    dup2(in, 0);
    dup2(full >= 0 ? full : out, 1);
    dup2(err, 2);
    if (c.failure == ToolFailure::Allocation) {
        failuresLeft = c.nth + 1;
        toolAllocation() = Allocation{countdownAllocate, trackedRelease, countdownResize};
    }
    if (c.failure == ToolFailure::Table) seam::failNth(uint64_t{c.nth} + 1);
    ToolRun run;
    run.status = internstatMain(static_cast<int>(args.size()), argv.data());
    run.allocationFailed = failuresLeft == 0 && c.failure == ToolFailure::Allocation;
    run.tableFailed = seam::counters().refusals != 0;
    toolAllocation() = kHeap;
    failuresLeft = 0;
    seam::reset();
    std::fflush(stderr);
    for (int fd = 0; fd < 3; ++fd) {
        dup2(saved[fd], fd);
        close(saved[fd]);
    }
    close(in);
    if (full >= 0) close(full);
    run.written = contents(out);
    run.errors = contents(err);
    return run;
}

// Holds what the tool did against the model.
void checkTool(const ToolCase &c, ToolModel m, const ToolRun &run) {
    const std::string &written = run.written, &errors = run.errors;
    // A failed allocation stops the tool with one line; what --unique
    // wrote before stays written.
    if (run.allocationFailed || run.tableFailed) {
        if (run.status != 1 || errors.find("out of memory") == std::string::npos ||
            std::count(errors.begin(), errors.end(), '\n') != 1)
            fail("tool's out-of-memory line, bytes", errors.size());
        if (written.size() > m.want.size() || m.want.compare(0, written.size(), written) != 0)
            fail("tool's output before running out of memory, bytes", written.size());
        return;
    }
    // The report and JSON: whole, and on the keys the model counted; a
    // report is never empty, so on /dev/full its write fails.
    if (c.report && !m.nulStops && c.failure == ToolFailure::Write) {
        m.want = "the report";
    } else if (c.report && !m.nulStops) {
        if (written.empty() || written.back() != '\n') fail("report's end", written.size());
        if (c.json && (written.front() != '{' ||
                       written.find("\"distinct\": " + std::to_string(m.distinct) + ",") == std::string::npos))
            fail("JSON's distinct keys", m.distinct);
        m.want = written;
    }
    if (c.failure == ToolFailure::Write) {
        // Nothing to write succeeds; anything else fails as the last line.
        if (m.want.empty() || m.nulStops) {
            if (run.status != m.wantStatus) fail("tool's exit status, /dev/full", static_cast<size_t>(run.status));
        } else if (run.status != 1 || !hasLine(errors, "internstat: standard output: ")) {
            fail("tool's write failure", errors.size());
        }
        return;
    }
    const bool unreadable = c.failure == ToolFailure::Unreadable && !m.nulStops;
    if (unreadable) {
        if (!hasLine(errors, "internstat: /: ")) fail("tool's unreadable input line", errors.size());
        m.wantStatus = 1;
    }
    if (run.status != m.wantStatus) fail("tool's exit status", static_cast<size_t>(run.status));
    if (written != m.want) fail("tool's output, bytes", written.size());
    const size_t errorLines = std::count(errors.begin(), errors.end(), '\n');
    const size_t wantLines = (m.wantError.empty() ? 0 : 1) + (unreadable ? 1 : 0);
    if (errorLines != wantLines || (!m.wantError.empty() && !hasLine(errors, m.wantError)))
        fail("tool's error lines, bytes", errors.size());
}

// Holds a usage error the key settings must meet: one line naming what
// was typed, status 2, nothing written and no input read.
void checkRefusal(const std::string &refusal, const ToolRun &run) {
    if (run.status != 2 || !run.written.empty() || std::count(run.errors.begin(), run.errors.end(), '\n') != 1 ||
        !hasLine(run.errors, "internstat: " + refusal))
        fail("tool's usage error, bytes", run.errors.size());
}

// The JSON names the key it used.
void checkJsonKey(const ToolCase &c, const ToolRun &run) {
    if (!c.json || run.status != 0 || run.allocationFailed || run.tableFailed) return;
    const std::string fold = std::string("\"ignoreCase\": ") + (c.keys.choice.foldCase ? "true" : "false");
    const std::string fields = c.keys.list == nullptr ? "\"fields\": null" : "\"fields\": \"" + fieldList(c.keys.choice.fields);
    if (run.written.find(fields) == std::string::npos || run.written.find(fold) == std::string::npos)
        fail("JSON's key", run.written.size());
}

// The tool mode.
void runTool(const uint8_t *header, const std::string &text) {
    const ToolCase c(header);
    const std::string refusal = c.keys.refusal(c.report, c.json);
    if (!refusal.empty()) return checkRefusal(refusal, runInProcess(c, text));
    const ToolModel model = modelTool(c, text);
    const ToolRun run = runInProcess(c, text);
    checkTool(c, model, run);
    checkJsonKey(c, run);
}

// The parser mode (byte 4 is 255): the text's NUL-separated pieces as the
// arguments.  Whatever they are, the parser gives options that keep the
// key's rules, or one usage error; and what it makes of the first piece
// as -f's list and as -F's byte is what plain models of cut's lists and
// awk's escapes make of it.
Options parsed(std::vector<std::string> args, bool utf8Text) {
    args.insert(args.begin(), "internstat");
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    return parseOptions(static_cast<int>(args.size()), argv.data(), utf8Text);
}

// Whether `text` is a list of fields, and the fields up to 70 it holds
// (71 stands for every field past 70).
bool modelList(const std::string &text, std::vector<bool> &holds) {
    holds.assign(72, false);
    // A field number: digits, leading zeros too, from 1 to UINT_MAX.
    const auto number = [](const std::string &digits, unsigned &value) {
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        const size_t first = digits.find_first_not_of('0');
        if (first == std::string::npos || digits.size() - first > 10) return false;
        const unsigned long long n = std::stoull(digits.substr(first));
        if (n > UINT_MAX) return false;
        value = static_cast<unsigned>(n);
        return true;
    };
    size_t at = 0;
    for (;;) {
        const size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        unsigned first = 1, last = UINT_MAX;
        const size_t dash = item.find('-');
        if (dash == std::string::npos) {
            if (!number(item, first)) return false;
            last = first;
        } else {
            const std::string from = item.substr(0, dash), to = item.substr(dash + 1);
            if ((from.empty() && to.empty()) || (!from.empty() && !number(from, first)) ||
                (!to.empty() && !number(to, last)) || last < first)
                return false;
        }
        for (unsigned f = first; f <= 71 && f <= last; ++f) holds[f] = true;
        if (comma == std::string::npos) return true;
        at = comma + 1;
    }
}

// What -F makes of `text`: the byte, or -1 when it is refused.
int modelDelimiter(const std::string &text) {
    if (text.size() == 1) return text[0] == '\0' ? -1 : static_cast<unsigned char>(text[0]);
    if (text.size() < 2 || text[0] != '\\') return -1;
    const std::string escapes = "\\\\t\tn\nr\ra\ab\bf\fv\v";
    for (size_t i = 0; i + 1 < escapes.size(); i += 2)
        if (text.size() == 2 && text[1] == escapes[i]) return static_cast<unsigned char>(escapes[i + 1]);
    if (text.size() > 4 || text.find_first_not_of("01234567", 1) != std::string::npos) return -1;
    const int value = std::stoi(text.substr(1), nullptr, 8);
    return value == 0 || value > 255 ? -1 : value;
}

void checkKeyRules(const Options &options) {
    const KeyChoice &key = options.key;
    if (key.delimiter == '\0' || key.blanks != (key.delimiter == ' ')) fail("parsed delimiter", 0);
    for (size_t i = 0; i < key.fields.size(); ++i) {
        const FieldRange &range = key.fields[i];
        if (range.first == 0 || range.last < range.first ||
            (i != 0 && (key.fields[i - 1].last == FieldRange::kToTheEnd || range.first <= key.fields[i - 1].last + 1)))
            fail("parsed fields in order, apart", i);
    }
}

void runParser(const uint8_t *header, const std::string &text) {
    std::vector<std::string> args;
    for (size_t at = 0; at <= text.size() && args.size() < 16;) {
        const size_t nul = std::min(text.find('\0', at), text.size());
        args.push_back(text.substr(at, nul - at));
        at = nul + 1;
    }
    const bool utf8Text = header[5] & 1;
    try {
        checkKeyRules(parsed(args, utf8Text));
    } catch (const ::Failure &failure) {  // the tool's, not the reader mode's kind
        const std::string &m = failure.message;
        const std::string tail = " (see internstat --help)";
        if (failure.status != 2 || m.find('\n') != std::string::npos || m.size() < tail.size() ||
            m.compare(m.size() - tail.size(), tail.size(), tail) != 0)
            fail("parser's usage error", m.size());
    }
    // The first piece as a list of fields, against the model.
    std::vector<bool> holds;
    const bool isList = modelList(args[0], holds);
    try {
        const Options options = parsed({"-f", args[0]}, utf8Text);
        if (!isList) fail("a list the model refuses", 0);
        for (size_t f = 1; f < holds.size(); ++f)
            if (key_model::chosen(options.key.fields, f) != holds[f]) fail("the list's fields", f);
        checkKeyRules(options);
    } catch (const ::Failure &) {
        if (isList) fail("a list the model takes", 0);
    }
    // And as -F's value.
    const int byte = modelDelimiter(args[0]);
    try {
        const Options options = parsed({"-f1", "-F", args[0]}, utf8Text);
        if (byte < 0 || static_cast<unsigned char>(options.key.delimiter) != byte) fail("the delimiter", 0);
    } catch (const ::Failure &) {
        if (byte >= 0) fail("a delimiter the model takes", 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8) return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 8, size - 8);
    if (data[4] < 128) {
        runReader(data, text);
    } else if (data[4] == 255) {
        runParser(data, text);
    } else {
        runTool(data, text);
    }
    return 0;
}
