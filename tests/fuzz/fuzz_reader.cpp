// SPDX-License-Identifier: MIT
// Fuzz target for internstat's streaming path, in four modes.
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
//   4    the mode: below 112 this one; 112 to 127 the picture mode; 255
//        the parser's; otherwise the tool's own line loop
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
// The picture mode (byte 4 from 112 to 127, taken from the reader mode's
// values) makes keys of the text's lines, analyses their table and writes
// the text report, the JSON and the SVG picture, each held to what they
// promise: keys in lists told apart and shown as the bytes they are, the
// picture's labels inside its canvas and its run numbers apart, lines in
// 80 columns.  Byte 0 shapes the keys (see PictureCase), so that the
// fuzzer meets long keys that show alike and floods of one hash.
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
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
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
#include "output/report.h"
#include "output/svg.h"
#include "system/allocation.h"
#include "table/key_counter.h"
#include "table/table_analysis.h"
#include "text/escape.h"
#include "text/printed.h"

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

// The picture mode's settings.  Byte 0: bit 0 wraps each line in a common
// head and tail, of up to 79 bytes each as bytes 1 and 2 say (so that long
// keys show alike but for their middles), bit 1 spells the low 4 bits of
// each line's first byte in Aa and BB blocks, a bit a block, before the
// rest of the line (so that lines that differ only there share a hash, in
// groups of up to 16, past the 8 of a flood: the table takes quadratic time
// to enter larger ones); bit 2 shows UTF-8 in the text report.
struct PictureCase {
    bool wrapped, blocks, utf8Text;
    size_t head, tail;

    // The first this many lines make keys: enough for every list and
    // panel, few enough that an execution stays short.
    static constexpr size_t kLines = 512;

    explicit PictureCase(const uint8_t *header)
        : wrapped(header[0] & 1),
          blocks(header[0] & 2),
          utf8Text(header[0] & 4),
          head(header[1] % 80),
          tail(header[2] % 80) {}

    // The key of one line: false for a line holding a NUL, which is no key.
    bool keyOf(const Line &line, std::string &key) const {
        if (!line.clean) return false;
        key.clear();
        if (wrapped) key.assign(head, 'h');
        if (blocks && !line.bytes.empty()) {
            for (int bit = 3; bit >= 0; --bit)
                key += (static_cast<unsigned char>(line.bytes[0]) >> bit & 1) != 0 ? "BB" : "Aa";
            key.append(line.bytes, 1, std::string::npos);
        } else {
            key += line.bytes;
        }
        if (wrapped) key.append(tail, 't');
        return true;
    }
};

// The bytes printable() shows as `shown`: each \xNN read back as its byte.
std::string readBack(const std::string &shown) {
    std::string bytes;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown.compare(i, 2, "\\x") == 0 && i + 3 < shown.size()) {
            bytes += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            bytes += shown[i];
        }
    }
    return bytes;
}

// Whether `shown` reads back as `key` with stretches left out, each
// left-out stretch written "..." (a key's own dots may stand beside one, so
// that "...." is a dot and a stretch left out, or the other way round).
bool keyWithStretchesLeftOut(const std::string &shown, const std::string &key) {
    // reach[i % 4][j]: the first i characters of `shown` can stand for the
    // first j bytes of `key`; a "..." reaches from row i to row i + 3.
    const size_t n = shown.size(), m = key.size();
    std::vector<std::vector<char>> reach(4, std::vector<char>(m + 1, 0));
    reach[0][0] = 1;
    for (size_t i = 0; i <= n; ++i) {
        std::vector<char> &row = reach[i % 4];
        if (i == n) return row[m] != 0;
        size_t first = m + 1;  // the first byte count row i reaches
        for (size_t j = 0; j <= m; ++j) {
            if (row[j] == 0) continue;
            first = std::min(first, j);
            if (j < m && shown[i] == key[j]) reach[(i + 1) % 4][j + 1] = 1;
        }
        if (first < m && shown.compare(i, 3, "...") == 0)
            std::fill(reach[(i + 3) % 4].begin() + static_cast<std::ptrdiff_t>(first + 1), reach[(i + 3) % 4].end(), 1);
        std::fill(row.begin(), row.end(), 0);
    }
    return false;
}

// Whether `name` shows `key` as a list's name must: unquoted, or in quotes
// with \x27 for a quote when the key is empty or holds a space or a quote;
// whole when it has at most `cut.longName` bytes, else its start, its end
// and stretches between, the rest left out, then " (N bytes)".
bool showsKey(std::string name, const std::string &key, NameCut cut) {
    const bool quoted = key.empty() || key.find_first_of(" '") != std::string::npos;
    if (quoted) {
        if (name.size() < 2 || name.front() != '\'' || name.back() != '\'') return false;
        name = name.substr(1, name.size() - 2);
        if (name.find('\'') != std::string::npos) return false;
        for (size_t at; (at = name.find("\\x27")) != std::string::npos;) name.replace(at, 4, "'");
    }
    if (key.size() <= cut.longName) return readBack(name) == key;
    const std::string length = " (" + std::to_string(key.size()) + " bytes)";
    if (name.size() < length.size() || name.compare(name.size() - length.size(), length.size(), length) != 0)
        return false;
    name.resize(name.size() - length.size());
    const std::string shown = readBack(name);
    return shown.size() >= cut.atEachEnd && shown.compare(0, cut.atEachEnd, key, 0, cut.atEachEnd) == 0 &&
           shown.compare(shown.size() - cut.atEachEnd, cut.atEachEnd, key, key.size() - cut.atEachEnd,
                         cut.atEachEnd) == 0 &&
           keyWithStretchesLeftOut(shown, key);
}

// Names from `cut` for `keys` (distinct keys of the counter): each shows
// its key, and no two are alike.
void checkNames(const std::vector<const char *> &keys, bool utf8Text, NameCut cut) {
    const std::vector<std::string_view> views(keys.begin(), keys.end());
    const ListedNames names(views, utf8Text, cut);
    std::set<std::string> seen;
    std::set<const char *> distinct(keys.begin(), keys.end());
    for (const char *key : distinct) {
        const std::string &name = names.of(key);
        if (!showsKey(name, key, cut)) fail("a listed name shows its key, bytes", std::strlen(key));
        if (!seen.insert(name).second) fail("two keys listed alike, bytes", std::strlen(key));
    }
}

// The keys the text report lists, and those the picture does.
std::vector<const char *> keysInTextLists(const TableReport &r) {
    std::vector<const char *> keys;
    for (const Run &run : r.longestRuns) keys.insert(keys.end(), run.keys.begin(), run.keys.end());
    for (const CostlyKey &k : r.costliest) keys.push_back(k.key);
    for (size_t g = 0; g < r.largestGroups.size() && g < 5; ++g)
        keys.insert(keys.end(), r.largestGroups[g].examples.begin(), r.largestGroups[g].examples.end());
    return keys;
}
std::vector<const char *> keysInPicture(const TableReport &r) {
    std::vector<const char *> keys;
    for (size_t g = 0; g < r.largestGroups.size() && g < 10; ++g)
        keys.insert(keys.end(), r.largestGroups[g].examples.begin(), r.largestGroups[g].examples.end());
    return keys;
}

// The text report: the costliest keys, one a line, by the names the lists
// give them; every line but those of the lists in 80 columns.
void checkTextReport(const TableReport &r, const std::string &text, bool utf8Text) {
    std::vector<const char *> listed = keysInTextLists(r);
    const std::vector<std::string_view> views(listed.begin(), listed.end());
    const ListedNames names(views, utf8Text, kReportCut);
    std::istringstream lines(text);
    std::string line;
    bool inLists = false;
    size_t costly = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("longest runs", 0) == 0 || line.rfind("costliest keys", 0) == 0 ||
            line.rfind("shared hashes", 0) == 0)
            inLists = true;
        if (line.rfind("low slots", 0) == 0 || line.rfind("memory", 0) == 0) inLists = false;
        if (!inLists && line.size() > 80) fail("a report line past 80 columns, bytes", line.size());
        // "  %12 = %10 x %-6 NAME"
        if (line.size() > 37 && line.compare(14, 3, " = ") == 0 && line.compare(27, 3, " x ") == 0) {
            if (costly >= r.costliest.size() || line.substr(37) != names.of(r.costliest[costly].key))
                fail("a costliest key's line", costly);
            ++costly;
        }
    }
    if (costly != r.costliest.size()) fail("costliest keys listed", costly);
}

// An XML attribute's value in `element`, or "" when it has none.
std::string attribute(const std::string &element, const std::string &name) {
    const size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 3;
    return element.substr(from, element.find('"', from) - from);
}

// Text read back from XML character data.
std::string unescapedXml(std::string text) {
    static const std::pair<const char *, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        bool matched = false;
        for (const auto &entity : kEntities) {
            if (text.compare(i, std::strlen(entity.first), entity.first) == 0) {
                out += entity.second;
                i += std::strlen(entity.first) - 1;
                matched = true;
                break;
            }
        }
        if (!matched) {
            if (text[i] == '&' || text[i] == '<' || text[i] == '>') fail("markup in the picture's text", i);
            out += text[i];
        }
    }
    return out;
}

// The widest a label renders, as svg.cpp takes it: 0.62 em an ASCII
// character (0.61 in the monospaced font), 0.7 for a character of two
// UTF-8 bytes, 1 em for one of three or four.
double widestOf(const std::string &text, double size, bool mono) {
    double ems = 0;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        ems += n == 1 ? (mono ? 0.61 : 0.62) : n == 2 ? 0.7 : 1.0;
        i += n;
    }
    return ems * size;
}

// The picture: an SVG document whose elements are the drawing's, whose
// text is escaped and whose labels lie inside its 800 pixels, with the run
// numbers apart from each other; its group rows name their keys as the
// picture's lists do.
void checkPicture(const TableReport &r, const std::string &svg) {
    if (svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0) != 0 || svg.size() < 7 ||
        svg.compare(svg.size() - 7, 7, "</svg>\n") != 0)
        fail("the picture's document", svg.size());
    for (const char c : svg)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n') fail("a control byte in the picture", svg.size());
    struct Box {
        double left, right, top, bottom;
    };
    std::vector<Box> runNumbers;
    bool inRunNumber = false;
    std::vector<std::string> groupRows;
    for (size_t at = svg.find('<', 1); at != std::string::npos; at = svg.find('<', at + 1)) {
        const size_t close = svg.find('>', at);
        if (close == std::string::npos) fail("an unclosed tag in the picture", at);
        const std::string element = svg.substr(at, close + 1 - at);
        if (element == "<g class=\"run-number\">") inRunNumber = true;
        if (element == "</g>") inRunNumber = false;
        if (element.rfind("<text ", 0) != 0) {
            if (element.rfind("<rect ", 0) != 0 && element.rfind("<svg ", 0) != 0 && element.rfind("<g ", 0) != 0 &&
                element != "</text>" && element != "</svg>" && element != "</g>")
                fail("an element the picture does not draw", at);
            continue;
        }
        const size_t end = svg.find("</text>", close);
        const std::string shown = unescapedXml(svg.substr(close + 1, end - close - 1));
        const double size = std::stod(attribute(element, "font-size"));
        double x = std::stod(attribute(element, "x")), y = std::stod(attribute(element, "y")), scale = 1;
        const std::string transform = attribute(element, "transform");
        if (!transform.empty()) {
            double dx = 0, dy = 0;
            if (std::sscanf(transform.c_str(), "translate(%lf %lf) scale(%lf 1)", &dx, &dy, &scale) != 3)
                fail("a label's transform", at);
            x = dx + x * scale;
            y = dy;
        }
        const bool mono = attribute(element, "font-family") == "monospace";
        const double width = widestOf(shown, size, mono) * scale;
        const std::string anchor = attribute(element, "text-anchor");
        const double left = anchor == "middle" ? x - width / 2 : anchor == "end" ? x - width : x;
        if (left < -0.5 || left + width > 800 + 0.5) fail("a label outside the picture, at x", static_cast<size_t>(x));
        if (inRunNumber) runNumbers.push_back({left, left + width, y - size, y});
        if (mono && shown.rfind("0x", 0) == 0) groupRows.push_back(shown);
        at = end;
    }
    for (size_t i = 0; i < runNumbers.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const Box &a = runNumbers[i], &b = runNumbers[j];
            if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                fail("run numbers overlap", i);
        }
    if (runNumbers.size() != r.longestRuns.size()) fail("run numbers drawn", runNumbers.size());
    // Each group's row: its hash and size, then its first keys by name.
    const std::vector<const char *> pictured = keysInPicture(r);
    const std::vector<std::string_view> views(pictured.begin(), pictured.end());
    const ListedNames names(views, true, kPictureCut);
    if (groupRows.size() != std::min<size_t>(r.largestGroups.size(), 10)) fail("group rows", groupRows.size());
    for (size_t g = 0; g < groupRows.size(); ++g) {
        const HashGroup &group = r.largestGroups[g];
        std::string want = printed("0x%08X %" PRIu64 " keys:", group.hash, group.size);
        std::string row = groupRows[g];
        if (row.compare(0, want.size(), want) != 0) fail("a group row's head", g);
        for (size_t k = 0; k < group.examples.size() && row.size() > want.size(); ++k) {
            const std::string next = want + " " + names.of(group.examples[k]);
            if (row.compare(0, next.size(), next) != 0) break;
            want = next;
        }
        if (row != want && row != want + " ...") fail("a group row's keys", g);
    }
}

// The picture mode.
void runPicture(const uint8_t *header, const std::string &text) {
    const PictureCase c(header);
    KeyCounter counter;
    std::string key;
    uint64_t lines = 0, skipped = 0;
    for (const Line &line : splitLines(text)) {
        if (lines == PictureCase::kLines) break;
        ++lines;
        if (!c.keyOf(line, key)) {
            ++skipped;
            continue;
        }
        addKey(counter, key.c_str(), key.size(), keyHashOf(key.c_str()));
    }
    TableReport r = analyseTable(counter, lines, skipped);
    r.inputs.push_back({ReportInput::Kind::StandardInput, "", ""});
    r.timed = false;
    if (r.groupSizes.total != r.hashGroups || r.groupSizes.sum != r.keysSharingHash)
        fail("shared-hash groups by size", r.hashGroups);
    const std::string largest = r.largestGroups.empty() ? "" : std::to_string(r.largestGroups.front().size) + " keys, ";
    if (r.largestGroupNamed != (!largest.empty() && !r.problems.empty() && r.problems.front().rfind(largest, 0) == 0))
        fail("the largest group named first", r.problems.size());
    checkNames(keysInTextLists(r), c.utf8Text, kReportCut);
    checkNames(keysInPicture(r), true, kPictureCut);
    checkTextReport(r, textReport(r, c.utf8Text), c.utf8Text);
    checkPicture(r, svgPicture(r));
    const std::string json = jsonReport(r);
    if (json.rfind("{\"format\": ", 0) != 0 || json.back() != '\n') fail("the JSON report", json.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 8) return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 8, size - 8);
    if (data[4] < 112) {
        runReader(data, text);
    } else if (data[4] < 128) {
        runPicture(data, text);
    } else if (data[4] == 255) {
        runParser(data, text);
    } else {
        runTool(data, text);
    }
    return 0;
}
