// SPDX-License-Identifier: MIT
// internstat - intern the lines of its input with the hash table module,
// count them, and report how they lay out: probe lengths, runs, shared
// hashes and memory; or print the distinct lines, with or without counts.
//
// Each input is read in chunks to its end (line_reader.h).  A line is
// looked up straight in the chunk; only a new key is copied, into the
// counter's arena (key_counter.h), so memory follows the distinct keys, not
// the input.  --unique writes each new line as it is entered and flushes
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

#include "escape.h"
#include "failure.h"
#include "key_counter.h"
#include "line_reader.h"
#include "options.h"
#include "output_buffer.h"
#include "platform.h"
#include "report.h"
#include "sample_keys.h"
#include "svg.h"
#include "table_analysis.h"

#ifndef INTERNSTAT_VERSION
#define INTERNSTAT_VERSION "0.0.0"
#endif

namespace {

// Regular files above this size show progress on a terminal's standard error.
constexpr uint64_t kProgressThreshold = uint64_t{64} << 20;

// The slow-key warning: the mean slots inspected by the table searches of
// each window of this many, above this mean.
constexpr uint64_t kFloodWindow = 4096;
constexpr uint64_t kFloodMeanSlots = 256;

struct Tally {
    uint64_t lines = 0;
    uint64_t skipped = 0;
    std::string firstSkipped;  // FILE:LINE of the first line skipped
    uint64_t firstSkippedLine = 0;  // its LINE
    bool unreadable = false;   // some input could not be read
    std::string failure;       // why the last input that failed could not be read
};

// What every input is read with.
struct Session {
    const Options &options;
    bool utf8Text;  // the terminal shows UTF-8 (escape.h)
    KeyCounter &counter;
    Tally &tally;
    OutputBuffer &out;
    // The slow-key warning: table searches and slots at the window's start.
    uint64_t windowSearches = 0;
    uint64_t windowSlots = 0;
    bool warnedOfFlood = false;

    std::string name(const std::string &input) const { return quotedName(input, utf8Text); }
};

// Progress on standard error while a large regular file is read, unless
// standard output is the same terminal, where it would mix with the output.
class Progress {
public:
    Progress(const std::string &name, uint64_t size)
        : name_(name),
          size_(size),
          on_(size > kProgressThreshold && platform::isTerminal(platform::kStandardError) &&
              !platform::sameTerminal(platform::kStandardOutput, platform::kStandardError)) {}
    void show(uint64_t done) {
        if (!on_) return;
        std::fprintf(stderr, "\rinternstat: reading %s %" PRIu64 "/%" PRIu64 " MiB", name_.c_str(), done >> 20,
                     size_ >> 20);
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
    bool on_;
    bool shown_ = false;
};

std::string where(const std::string &name, uint64_t lineNumber) {
    return name + ":" + std::to_string(lineNumber);
}

// Warns once, in the modes that print no report, when the table searches
// of the last window inspected over kFloodMeanSlots slots on average.
void watchForFlood(Session &s) {
    const uint64_t searches = s.counter.tableSearches();
    if (s.warnedOfFlood || searches - s.windowSearches < kFloodWindow) return;
    const uint64_t mean = (s.counter.slotsInspected() - s.windowSlots) / (searches - s.windowSearches);
    s.windowSearches = searches;
    s.windowSlots = s.counter.slotsInspected();
    if (mean <= kFloodMeanSlots || s.options.mode == Mode::Report || s.options.mode == Mode::Json) return;
    s.warnedOfFlood = true;
    std::fprintf(stderr,
                 "internstat: warning: the last %" PRIu64 " searches in the table inspected %" PRIu64
                 " slots on average: many keys share a hash, which slows every search for them "
                 "(the report, internstat without --unique, --count or --top, lists them)\n",
                 kFloodWindow, mean);
}

// Counts every line `reader` gives; with --unique writes each new one.
//
// Each batch is hashed first.  Then, while a line is counted, the searches
// for later lines of the batch are started (KeyCounter::prefetch): the
// cache and table slots kAhead lines ahead, the entry in that slot half as
// far ahead and its key a quarter as far.  Throws Failure on a NUL line
// (without --skip-bad) and when out of memory; returns false after
// reporting a failed read.
bool internLines(Session &s, const std::string &name, LineReader &reader) {
    constexpr size_t kBatch = 256;
    constexpr size_t kAhead = 16;
    LineReader::Line lines[kBatch];
    LineKey keys[kBatch];  // lineKeyOf each line: the reader pads its buffer
    const Options &options = s.options;
    while (const size_t count = reader.next(lines, kBatch)) {
        const uint64_t firstNumber = reader.lineNumber() - count + 1;
        s.tally.lines += count;
        for (size_t i = 0; i < count; ++i) {
            LineReader::Line &line = lines[i];
            if (options.crlf && line.length != 0 && line.bytes[line.length - 1] == '\r')
                line.bytes[--line.length] = '\0';
            keys[i] = line.hasNul ? LineKey{0, 0} : lineKeyOf(line.bytes, line.length);
        }
        for (size_t i = 0; i < count; ++i) {
            if (i + kAhead < count) s.counter.prefetch(keys[i + kAhead].hash, KeyCounter::Stage::Slots);
            if (i + kAhead / 2 < count) s.counter.prefetch(keys[i + kAhead / 2].hash, KeyCounter::Stage::Entry);
            if (i + kAhead / 4 < count) s.counter.prefetch(keys[i + kAhead / 4].hash, KeyCounter::Stage::Key);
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
            const KeyCounter::Added added = s.counter.add(line.bytes, line.length, keys[i].hash, keys[i].head);
            if (added == KeyCounter::Added::OutOfMemory)
                throw Failure{where(s.name(name), firstNumber + i) + ": out of memory: the table could not take this key",
                              1};
            if (added == KeyCounter::Added::New && options.mode == Mode::Unique) {
                s.out.append(line.bytes, line.length);
                s.out.endRecord(options.terminator());
            }
        }
        watchForFlood(s);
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
bool internFile(Session &s, const std::string &name, int fd) {
    uint64_t size = 0;
    const bool regular = platform::regularFileSize(fd, size);
    Progress progress(s.name(name), regular ? size : 0);
    uint64_t done = 0;
    LineReader reader(
        [&](char *buffer, size_t capacity) {
            if (!regular) s.out.flush();
            progress.show(done);
            const ssize_t got = platform::readSome(fd, buffer, capacity);
            if (got > 0) done += static_cast<uint64_t>(got);
            return got;
        },
        LineReader::kDefaultChunkSize, s.options.terminator());
    return internLines(s, name, reader);
}

// Reads the FILE `name` ("-" for standard input); returns false after
// reporting that it could not be read.
bool internNamed(Session &s, const std::string &name) {
    if (name == "-") {
        if (platform::isTerminal(platform::kStandardInput))
            std::fprintf(stderr, "internstat: reading standard input from the terminal; end it with %s\n",
                         platform::endOfInputKeys());
        return internFile(s, "standard input", platform::kStandardInput);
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
    return internFile(s, name, fd);
}

void internSample(Session &s) {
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
    internLines(s, "built-in sample", reader);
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
    const auto start = std::chrono::steady_clock::now();
    KeyCounter counter;
    Tally tally;
    Session session{options, utf8Text, counter, tally, out};
    std::vector<ReportInput> inputs;
    size_t firstSkippedInput = 0;
    if (options.sample) {
        inputs.push_back({ReportInput::Kind::Sample, "", ""});
        internSample(session);
    } else {
        const std::vector<std::string> standardInput{"-"};
        for (const std::string &name : options.files.empty() ? standardInput : options.files) {
            const uint64_t skippedBefore = tally.skipped;
            const bool read = internNamed(session, name);
            if (!read) tally.unreadable = true;
            if (name == "-") {
                inputs.push_back({ReportInput::Kind::StandardInput, "", read ? "" : tally.failure});
            } else {
                inputs.push_back({ReportInput::Kind::File, name, read ? "" : tally.failure});
            }
            if (skippedBefore == 0 && tally.skipped != 0) firstSkippedInput = inputs.size() - 1;
        }
    }
    const double internMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (tally.skipped != 0) {
        std::fprintf(stderr, "internstat: skipped %" PRIu64 " line%s holding a NUL byte (the first at %s)\n",
                     tally.skipped, tally.skipped == 1 ? "" : "s", tally.firstSkipped.c_str());
    }

    const char terminator = options.terminator();
    switch (options.mode) {
        case Mode::Unique:
            break;
        case Mode::Count:
            if (options.byCount) {
                writeTop(counter, UINT64_MAX, terminator, out);
            } else {
                writeCounts(counter, terminator, out);
            }
            break;
        case Mode::Top:
            writeTop(counter, options.top, terminator, out);
            break;
        case Mode::Report:
        case Mode::Json:
            break;
    }
    // The report goes to standard output in its own modes, and to --stats's
    // FILE (then only there) beside any mode; the picture to --svg's FILE.
    const bool reportMode = options.mode == Mode::Report || options.mode == Mode::Json;
    if (reportMode || !options.statsFile.empty() || !options.svgFile.empty()) {
        TableReport report = analyseTable(counter, tally.lines, tally.skipped);
        report.inputs = inputs;
        report.firstSkippedInput = firstSkippedInput;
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

int main(int argc, char **argv) {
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
