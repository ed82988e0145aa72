// SPDX-License-Identifier: MIT
// internstat - intern the lines of its input with the hash table module,
// count them, and report how they lay out: probe lengths, runs, shared
// hashes and memory; or print the distinct lines, with or without counts.
//
// Each input is read in chunks to its end (line_reader.h).  A line is
// looked up straight in the chunk; only a new key is copied, into the
// counter's arena, so memory follows the distinct keys, not the input.
// The report and --json intern the lines in the module's table, whose
// layout they show (key_counter.h); --unique, --count and --top count in a
// table whose hash no input can be chosen against (seeded_counter.h).  --unique writes each new line as it is entered and flushes
// before any read that may wait; the report, --count and --top are written
// once the input is complete.  A file that cannot be read is reported and
// skipped, as wc and grep do; the exit status says so at the end.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "text/escape.h"
#include "failure.h"
#include "table/flood_watch.h"
#include "internstat.h"
#include "table/key_counter.h"
#include "output/key_listing.h"
#include "input/line_reader.h"
#include "options.h"
#include "output/output_buffer.h"
#include "system/platform.h"
#include "output/report.h"
#include "input/sample_keys.h"
#include "count/seeded_counter.h"
#include "output/svg.h"
#include "table/table_analysis.h"
#include "hashtab.h"

// The tool's version is the library's, from hashtab.h.
#define INTERNSTAT_TEXT(x) #x
#define INTERNSTAT_VERSION_TEXT(major, minor, patch) \
    INTERNSTAT_TEXT(major) "." INTERNSTAT_TEXT(minor) "." INTERNSTAT_TEXT(patch)
#define INTERNSTAT_VERSION \
    INTERNSTAT_VERSION_TEXT(HASHTAB_VERSION_MAJOR, HASHTAB_VERSION_MINOR, HASHTAB_VERSION_PATCH)

namespace {

// Regular files above this size show progress on a terminal's standard error.
constexpr uint64_t kProgressThreshold = uint64_t{64} << 20;

// The report's table, once its searches have grown long, shows progress
// after this long, and then at most this often.
constexpr auto kSlowAfter = std::chrono::seconds(1);
constexpr auto kSlowEvery = std::chrono::milliseconds(250);

struct Tally {
    uint64_t lines = 0;
    uint64_t skipped = 0;
    std::string firstSkipped;       // FILE:LINE of the first line skipped
    uint64_t firstSkippedLine = 0;  // its LINE
    size_t firstSkippedInput = 0;   // and its input, by its place in the report's list
    bool unreadable = false;        // some input could not be read
    std::string failure;            // why the last input that failed could not be read
};

// What every input is read with.
struct Session {
    const Options &options;
    bool utf8Text;  // the terminal shows UTF-8 (escape.h)
    Tally &tally;
    OutputBuffer &out;
    std::chrono::steady_clock::time_point start;

    std::string name(const std::string &input) const { return quotedName(input, utf8Text); }
};

// Progress on standard error, unless standard output is the same terminal,
// where it would mix with the output: while a large regular file is read,
// and while the report's table searches are slow.
class Progress {
public:
    Progress(const Session &s, const std::string &name, uint64_t size)
        : name_(name),
          size_(size),
          start_(s.start),
          terminal_(platform::isTerminal(platform::kStandardError) &&
                    !platform::sameTerminal(platform::kStandardOutput, platform::kStandardError)) {}
    // Before each read, `done` bytes read so far.
    void reading(uint64_t done) {
        if (!terminal_ || size_ <= kProgressThreshold) return;
        std::fprintf(stderr, "\rinternstat: reading %s %" PRIu64 "/%" PRIu64 " MiB", name_.c_str(), done >> 20,
                     size_ >> 20);
        shown_ = true;
    }
    // After a batch whose table searches inspected `mean` slots on average.
    void slowSearches(uint64_t lines, uint64_t mean) {
        if (!terminal_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < kSlowAfter || (shown_ && now - lastSlow_ < kSlowEvery)) return;
        lastSlow_ = now;
        std::fprintf(stderr,
                     "\rinternstat: %s: %" PRIu64 " lines; slow: many keys share the table's hash, %" PRIu64
                     " slots a search\033[K",
                     name_.c_str(), lines, mean);
        shown_ = true;
    }
    ~Progress() {
        if (shown_) std::fputs("\r\033[K", stderr);
    }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

private:
    std::string name_;
    uint64_t size_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastSlow_;
    bool terminal_;
    bool shown_ = false;
};

std::string where(const std::string &name, uint64_t lineNumber) {
    return name + ":" + std::to_string(lineNumber);
}

constexpr size_t kBatch = 256;

// The report's counting: whole lines into the module's table.
class LayoutEngine {
public:
    explicit LayoutEngine(KeyCounter &counter) : counter_(counter) {}
    void prepare(LineReader::Line *lines, size_t count) {
        for (size_t i = 0; i < count; ++i)
            keys_[i] = lines[i].hasNul ? LineKey{0, 0} : lineKeyOf(lines[i].bytes, lines[i].length);
    }
    void prefetch(size_t i, KeyCounter::Stage stage) const { counter_.prefetch(keys_[i].hash, stage); }
    KeyCounter::Added add(const LineReader::Line &line, size_t i) {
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
    CountingEngine(SeededCounter &counter, const Options &options) : counter_(counter), options_(options) {}

    void prepare(LineReader::Line *lines, size_t count) {
        const bool wholeLine = options_.field == 0 && !options_.ignoreCase;
        if (options_.ignoreCase) {
            // Room for every folded key of the batch, so that none moves.
            size_t bytes = 0;
            for (size_t i = 0; i < count; ++i) bytes += lines[i].length;
            folded_.clear();
            folded_.reserve(bytes);
        }
        for (size_t i = 0; i < count; ++i) {
            const LineReader::Line &line = lines[i];
            Key &key = keys_[i];
            if (line.hasNul) continue;
            if (wholeLine) {
                key = {line.bytes, line.length, 0, 0, paddedHeadOf(line.bytes, line.length)};
            } else {
                locateField(line, key);
                key.bytes = line.bytes + key.offset;
                if (options_.ignoreCase) {
                    const size_t at = folded_.size();
                    for (size_t j = 0; j < key.length; ++j) {
                        const char c = key.bytes[j];
                        folded_.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
                    }
                    key.bytes = folded_.data() + at;
                }
                key.head = headOf(key.bytes, key.length);
            }
            key.hash = counter_.hashOf(key.bytes, key.length, key.head);
        }
    }
    void prefetch(size_t i, KeyCounter::Stage stage) const { counter_.prefetch(keys_[i].hash, stage); }
    KeyCounter::Added add(const LineReader::Line &line, size_t i) {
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

    // Field options_.field of the line, fields split at the delimiter; a
    // line with fewer fields has the empty key, as awk's $N.
    void locateField(const LineReader::Line &line, Key &key) const {
        size_t start = 0;
        for (unsigned f = 1; f < options_.field; ++f) {
            const void *delimiter = std::memchr(line.bytes + start, options_.delimiter, line.length - start);
            if (delimiter == nullptr) {
                key.offset = line.length;
                key.length = 0;
                return;
            }
            start = static_cast<size_t>(static_cast<const char *>(delimiter) - line.bytes) + 1;
        }
        const void *end = options_.field == 0 ? nullptr
                                              : std::memchr(line.bytes + start, options_.delimiter, line.length - start);
        key.offset = start;
        key.length = (end != nullptr ? static_cast<size_t>(static_cast<const char *>(end) - line.bytes) : line.length) -
                     start;
    }

    SeededCounter &counter_;
    const Options &options_;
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
    void prefetch(size_t i, KeyCounter::Stage stage) const {
        counting_.prefetch(i, stage);
        layout_.prefetch(i, stage);
    }
    KeyCounter::Added add(const LineReader::Line &line, size_t i) {
        if (layout_.add(line, i) == KeyCounter::Added::OutOfMemory) return KeyCounter::Added::OutOfMemory;
        return counting_.add(line, i);
    }
    void afterBatch(Progress &progress, uint64_t lines) { layout_.afterBatch(progress, lines); }

private:
    CountingEngine &counting_;
    LayoutEngine &layout_;
};

// Counts every line `reader` gives with `engine`; with --unique writes
// each new one, unless a count filter makes it wait for the end.
//
// Each batch is hashed first.  Then, while a line is counted, the searches
// for later lines of the batch are started (prefetch): the cache and table
// slots kAhead lines ahead, the entry in that slot half as far ahead and
// its key a quarter as far.  Throws Failure on a NUL line (without
// --skip-bad) and when out of memory; returns false after reporting a
// failed read.
template <typename Engine>
bool internLines(Session &s, const std::string &name, LineReader &reader, Engine &engine, Progress &progress) {
    constexpr size_t kAhead = 16;
    LineReader::Line lines[kBatch];
    const Options &options = s.options;
    const bool streaming = options.mode == Mode::Unique && !uniqueWaitsForCounts(options);
    while (const size_t count = reader.next(lines, kBatch)) {
        const uint64_t firstNumber = reader.lineNumber() - count + 1;
        s.tally.lines += count;
        for (size_t i = 0; i < count; ++i) {
            LineReader::Line &line = lines[i];
            if (options.crlf && line.length != 0 && line.bytes[line.length - 1] == '\r')
                line.bytes[--line.length] = '\0';
        }
        engine.prepare(lines, count);
        for (size_t i = 0; i < count; ++i) {
            using Stage = KeyCounter::Stage;
            if (i + kAhead < count && !lines[i + kAhead].hasNul) engine.prefetch(i + kAhead, Stage::Slots);
            if (i + kAhead / 2 < count && !lines[i + kAhead / 2].hasNul) engine.prefetch(i + kAhead / 2, Stage::Entry);
            if (i + kAhead / 4 < count && !lines[i + kAhead / 4].hasNul) engine.prefetch(i + kAhead / 4, Stage::Key);
            const LineReader::Line &line = lines[i];
            if (line.hasNul) {
                const std::string here = where(s.name(name), firstNumber + i);
                if (!options.skipBad) {
                    const auto *nul = static_cast<const char *>(std::memchr(line.bytes, '\0', line.length));
                    throw Failure{here + ": byte " + std::to_string(nul - line.bytes + 1) +
                                      " of the line is a NUL, which no key can hold (--skip-bad skips such lines)",
                                  1};
                }
                if (s.tally.skipped++ == 0) {
                    s.tally.firstSkipped = here;
                    s.tally.firstSkippedLine = firstNumber + i;
                }
                continue;
            }
            const KeyCounter::Added added = engine.add(line, i);
            if (added == KeyCounter::Added::OutOfMemory)
                throw Failure{where(s.name(name), firstNumber + i) + ": out of memory: the table could not take this key",
                              1};
            if (added == KeyCounter::Added::New && streaming) {
                s.out.append(line.bytes, line.length);
                s.out.endRecord(options.terminator());
            }
        }
        engine.afterBatch(progress, s.tally.lines);
    }
    if (reader.error() == ENOMEM)
        throw Failure{where(s.name(name), reader.lineNumber() + 1) + ": out of memory holding this line", 1};
    if (reader.error() != 0) {
        s.tally.failure = std::strerror(reader.error());
        std::fprintf(stderr, "internstat: %s: %s\n", s.name(name).c_str(), s.tally.failure.c_str());
        return false;
    }
    return true;
}

// Reads the open file `fd` to its end, whatever size it reports.  Before a
// read that may wait (anything but a regular file) the output is flushed.
template <typename Engine>
bool internFile(Session &s, const std::string &name, int fd, Engine &engine) {
    uint64_t size = 0;
    const bool regular = platform::regularFileSize(fd, size);
    Progress progress(s, s.name(name), regular ? size : 0);
    uint64_t done = 0;
    LineReader reader(
        [&](char *buffer, size_t capacity) {
            if (!regular) s.out.flush();
            progress.reading(done);
            const ssize_t got = platform::readSome(fd, buffer, capacity);
            if (got > 0) done += static_cast<uint64_t>(got);
            return got;
        },
        LineReader::kDefaultChunkSize, s.options.terminator());
    return internLines(s, name, reader, engine, progress);
}

// Reads the FILE `name` ("-" for standard input); returns false after
// reporting that it could not be read.
template <typename Engine>
bool internNamed(Session &s, const std::string &name, Engine &engine) {
    if (name == "-") {
        if (platform::isTerminal(platform::kStandardInput))
            std::fprintf(stderr, "internstat: reading standard input from the terminal; end it with %s\n",
                         platform::endOfInputKeys());
        return internFile(s, "standard input", platform::kStandardInput, engine);
    }
    const int fd = platform::openForReading(name.c_str());
    if (fd < 0) {
        s.tally.failure = std::strerror(errno);
        std::fprintf(stderr, "internstat: %s: %s\n", s.name(name).c_str(), s.tally.failure.c_str());
        return false;
    }
    struct Close {
        int fd;
        ~Close() { platform::closeFile(fd); }
    } closeOnReturn{fd};
    return internFile(s, name, fd, engine);
}

template <typename Engine>
void internSample(Session &s, Engine &engine) {
    std::string lines = sampleKeyLines();
    if (s.options.zeroTerminated)
        for (char &c : lines)
            if (c == '\n') c = '\0';
    size_t offset = 0;
    LineReader reader(
        [&](char *buffer, size_t capacity) {
            const size_t length = lines.copy(buffer, capacity, offset);
            offset += length;
            return static_cast<ssize_t>(length);
        },
        LineReader::kDefaultChunkSize, s.options.terminator());
    Progress progress(s, "built-in sample", 0);
    internLines(s, "built-in sample", reader, engine, progress);
}

// Reads every input with `engine`; returns what the report says of each
// (its kind, its name, why it could not be read), and marks the tally when
// some could not be.
template <typename Engine>
std::vector<ReportInput> internInputs(Session &s, Engine &engine) {
    std::vector<ReportInput> inputs;
    if (s.options.sample) {
        inputs.push_back({ReportInput::Kind::Sample, "", ""});
        internSample(s, engine);
        return inputs;
    }
    const std::vector<std::string> standardInput{"-"};
    for (const std::string &name : s.options.files.empty() ? standardInput : s.options.files) {
        const uint64_t skippedBefore = s.tally.skipped;
        const bool read = internNamed(s, name, engine);
        if (!read) s.tally.unreadable = true;
        const std::string failure = read ? "" : s.tally.failure;
        if (name == "-") {
            inputs.push_back({ReportInput::Kind::StandardInput, "", failure});
        } else {
            inputs.push_back({ReportInput::Kind::File, name, failure});
        }
        if (skippedBefore == 0 && s.tally.skipped != 0) s.tally.firstSkippedInput = inputs.size() - 1;
    }
    return inputs;
}

void reportSkipped(const Tally &tally) {
    if (tally.skipped != 0) {
        std::fprintf(stderr, "internstat: skipped %" PRIu64 " line%s holding a NUL byte (the first at %s)\n",
                     tally.skipped, tally.skipped == 1 ? "" : "s", tally.firstSkipped.c_str());
    }
}

// Writes `text` to the file `name`, created or emptied.  Throws Failure
// naming the file when it cannot be written.
void writeWholeFile(const std::string &name, const std::string &text, bool utf8Text) {
    std::FILE *file = std::fopen(name.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) throw Failure{quotedName(name, utf8Text) + ": " + std::strerror(errno), 1};
}

// Returns the exit status: 0, or 1 when some input could not be read.
int run(const Options &options, bool utf8Text, OutputBuffer &out) {
    if (options.help) {
        out.append(kUsage);
        return 0;
    }
    if (options.version) {
        out.append("internstat " INTERNSTAT_VERSION "\n");
        return 0;
    }
    Tally tally;
    Session session{options, utf8Text, tally, out, std::chrono::steady_clock::now()};
    const bool reportMode = options.mode == Mode::Report || options.mode == Mode::Json;
    KeyCounter layout;  // the module's table, whose layout the report shows
    std::vector<ReportInput> inputs;
    double internMs = 0;
    const auto readInputs = [&](auto &engine) {
        inputs = internInputs(session, engine);
        internMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - session.start).count();
        reportSkipped(tally);
    };
    if (reportMode) {
        LayoutEngine engine(layout);
        readInputs(engine);
    } else {
        const bool waits = options.mode != Mode::Unique || uniqueWaitsForCounts(options);
        SeededCounter counter(options.ignoreCase, waits);
        CountingEngine counting(counter, options);
        if (options.statsFile.empty() && options.svgFile.empty()) {
            readInputs(counting);
        } else {
            LayoutEngine layoutEngine(layout);
            PairedEngine engine(counting, layoutEngine);
            readInputs(engine);
        }
        if (waits) writeKeys(counter, options, out);
        if (options.statsFile.empty() && options.svgFile.empty()) return tally.unreadable ? 1 : 0;
    }
    // The report goes to standard output in its own modes, and to --stats's
    // FILE (then only there) beside any mode; the picture to --svg's FILE.
    if (reportMode || !options.statsFile.empty() || !options.svgFile.empty()) {
        TableReport report = analyseTable(layout, tally.lines, tally.skipped);
        report.inputs = inputs;
        report.firstSkippedInput = tally.firstSkippedInput;
        report.firstSkippedLine = tally.firstSkippedLine;
        report.internMs = internMs;
        report.timed = options.timings;
        if (!options.svgFile.empty()) writeWholeFile(options.svgFile, svgPicture(report), utf8Text);
        const bool json = options.mode == Mode::Json || options.statsJson;
        // A text report when no input could be read would look real; JSON
        // says which inputs failed, and is still JSON.
        const bool nothingRead = std::none_of(inputs.begin(), inputs.end(),
                                              [](const ReportInput &input) { return input.failure.empty(); });
        if (json || !nothingRead) {
            const std::string text = json ? jsonReport(report) : textReport(report, utf8Text);
            if (!options.statsFile.empty()) {
                writeWholeFile(options.statsFile, text, utf8Text);
            } else if (reportMode) {
                out.append(text);
            }
        }
    }
    return tally.unreadable ? 1 : 0;
}

}  // namespace

int internstatMain(int argc, char **argv) {
    platform::useBinaryStandardStreams();
    const bool utf8Text = platform::textIsUtf8();
    try {
        OutputBuffer out(platform::kStandardOutput, platform::isTerminal(platform::kStandardOutput));
        int status;
        try {
            status = run(parseOptions(argc, argv, utf8Text), utf8Text, out);
        } catch (...) {
            // What --unique has written so far stays written, as with any filter.
            try {
                out.flush();
            } catch (const Failure &) {
            }
            throw;
        }
        out.flush();
        return status;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "internstat: %s\n", failure.message.c_str());
        return failure.status;
    } catch (const std::bad_alloc &) {
        std::fputs("internstat: out of memory\n", stderr);
        return 1;
    }
}
