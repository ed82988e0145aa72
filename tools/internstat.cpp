// internstat - intern the lines of its input with the hash table module,
// count them, and report how they lay out: probe lengths, runs, shared
// hashes and memory; or print the distinct lines, with or without counts.
//
// Each input is read in chunks to its end (line_reader.h).  A line is
// looked up straight in the chunk; only a new key is copied, into the
// counter's arena (key_counter.h), so memory follows the distinct keys, not
// the input.  --unique writes each new line as it is entered and flushes
// before any read that may wait; the report, --count and --top are written
// once the input is complete.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "failure.h"
#include "key_counter.h"
#include "line_reader.h"
#include "options.h"
#include "output_buffer.h"
#include "report.h"
#include "sample_keys.h"
#include "table_analysis.h"

#ifndef INTERNSTAT_VERSION
#define INTERNSTAT_VERSION "0.0.0"
#endif

namespace {

// Regular files above this size show progress on a terminal's standard error.
constexpr uint64_t kProgressThreshold = uint64_t{64} << 20;

struct Tally {
    uint64_t lines = 0;
    uint64_t skipped = 0;
    std::string firstSkipped;  // FILE:LINE of the first line skipped
};

class Progress {
public:
    Progress(const std::string &name, uint64_t size)
        : name_(name), size_(size), on_(size > kProgressThreshold && isatty(STDERR_FILENO) == 1) {}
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

// Counts every line `reader` gives; with --unique writes each new one.
//
// Each batch is hashed first.  Then, while a
// line is counted, the searches for later lines of the batch are started
// (KeyCounter::prefetch): the cache and table slots kAhead lines ahead, the
// entry in that slot half as far ahead and its key a quarter as far.
void internLines(const std::string &name, LineReader &reader, const Options &options, KeyCounter &counter,
                 Tally &tally, OutputBuffer &out) {
    constexpr size_t kBatch = 256;
    constexpr size_t kAhead = 16;
    LineReader::Line lines[kBatch];
    uint32_t hashes[kBatch];
    while (const size_t count = reader.next(lines, kBatch)) {
        const uint64_t firstNumber = reader.lineNumber() - count + 1;
        tally.lines += count;
        for (size_t i = 0; i < count; ++i) {
            LineReader::Line &line = lines[i];
            if (options.crlf && line.length != 0 && line.bytes[line.length - 1] == '\r')
                line.bytes[--line.length] = '\0';
            hashes[i] = 0;
            if (!line.hasNul) keyHash(line.bytes, line.length, hashes[i]);
        }
        for (size_t i = 0; i < count; ++i) {
            if (i + kAhead < count) counter.prefetch(hashes[i + kAhead], KeyCounter::Stage::Slots);
            if (i + kAhead / 2 < count) counter.prefetch(hashes[i + kAhead / 2], KeyCounter::Stage::Entry);
            if (i + kAhead / 4 < count) counter.prefetch(hashes[i + kAhead / 4], KeyCounter::Stage::Key);
            const LineReader::Line &line = lines[i];
            if (line.hasNul) {
                const std::string here = where(name, firstNumber + i);
                if (!options.skipBad) {
                    const auto *nul = static_cast<const char *>(std::memchr(line.bytes, '\0', line.length));
                    throw Failure{here + ": byte " + std::to_string(nul - line.bytes + 1) +
                                      " of the line is a NUL, which no key can hold (--skip-bad skips such lines)",
                                  1};
                }
                if (tally.skipped++ == 0) tally.firstSkipped = here;
                continue;
            }
            const KeyCounter::Added added = counter.add(line.bytes, line.length, hashes[i]);
            if (added == KeyCounter::Added::OutOfMemory)
                throw Failure{where(name, firstNumber + i) + ": out of memory: the table could not take this key", 1};
            if (added == KeyCounter::Added::New && options.mode == Mode::Unique) {
                out.append(line.bytes, line.length);
                out.append('\n');
            }
        }
    }
    if (reader.error() == ENOMEM)
        throw Failure{where(name, reader.lineNumber() + 1) + ": out of memory holding this line", 1};
    if (reader.error() != 0) throw Failure{name + ": " + std::strerror(reader.error()), 1};
}

// Reads the open file `fd` to its end, whatever size it reports.  Before a
// read that may wait (anything but a regular file) the output is flushed.
void internFile(const std::string &name, int fd, const Options &options, KeyCounter &counter, Tally &tally,
                OutputBuffer &out) {
    struct stat info{};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    Progress progress(name, regular ? static_cast<uint64_t>(info.st_size) : 0);
    uint64_t done = 0;
    LineReader reader([&](char *buffer, size_t capacity) {
        if (!regular) out.flush();
        progress.show(done);
        ssize_t got;
        do got = read(fd, buffer, capacity);
        while (got < 0 && errno == EINTR);
        if (got > 0) done += static_cast<uint64_t>(got);
        return got;
    });
    internLines(name, reader, options, counter, tally, out);
}

void internNamed(const std::string &name, const Options &options, KeyCounter &counter, Tally &tally,
                 OutputBuffer &out) {
    if (name == "-") {
        internFile("standard input", STDIN_FILENO, options, counter, tally, out);
        return;
    }
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Failure{name + ": " + std::strerror(errno), 1};
    struct Close {
        int fd;
        ~Close() { close(fd); }
    } closeOnReturn{fd};
    internFile(name, fd, options, counter, tally, out);
}

void internSample(const Options &options, KeyCounter &counter, Tally &tally, OutputBuffer &out) {
    const std::string lines = sampleKeyLines();
    size_t offset = 0;
    LineReader reader([&](char *buffer, size_t capacity) {
        const size_t length = lines.copy(buffer, capacity, offset);
        offset += length;
        return static_cast<ssize_t>(length);
    });
    internLines("built-in sample", reader, options, counter, tally, out);
}

void run(const Options &options, OutputBuffer &out) {
    if (options.help) {
        out.append(kUsage);
        return;
    }
    if (options.version) {
        out.append("internstat " INTERNSTAT_VERSION "\n");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    KeyCounter counter;
    Tally tally;
    std::vector<std::string> inputs;
    const bool terminal = options.files.empty() && isatty(STDIN_FILENO) == 1;
    if (options.sample || terminal) {
        if (!options.sample)
            std::fputs("internstat: standard input is a terminal: reporting on the built-in sample "
                       "(give a FILE or '-' to read input; see internstat --help)\n",
                       stderr);
        inputs.push_back("built-in sample");
        internSample(options, counter, tally, out);
    } else if (options.files.empty()) {
        inputs.push_back("standard input");
        internNamed("-", options, counter, tally, out);
    } else {
        for (const std::string &name : options.files) {
            inputs.push_back(name == "-" ? "standard input" : name);
            internNamed(name, options, counter, tally, out);
        }
    }
    const double internMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (tally.skipped != 0) {
        std::fprintf(stderr, "internstat: skipped %" PRIu64 " line%s holding a NUL byte (the first at %s)\n",
                     tally.skipped, tally.skipped == 1 ? "" : "s", tally.firstSkipped.c_str());
    }

    switch (options.mode) {
        case Mode::Unique:
            break;
        case Mode::Count:
            writeCounts(counter, out);
            break;
        case Mode::Top:
            writeTop(counter, options.top, out);
            break;
        case Mode::Report:
        case Mode::Json: {
            TableReport report = analyseTable(counter, tally.lines, tally.skipped);
            report.inputs = inputs;
            report.internMs = internMs;
            out.append(options.mode == Mode::Json ? jsonReport(report) : textReport(report));
            break;
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    try {
        OutputBuffer out(STDOUT_FILENO);
        try {
            run(parseOptions(argc, argv), out);
        } catch (...) {
            // What --unique has written so far stays written, as with any filter.
            try {
                out.flush();
            } catch (const Failure &) {
            }
            throw;
        }
        out.flush();
        return 0;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "internstat: %s\n", failure.message.c_str());
        return failure.status;
    } catch (const std::bad_alloc &) {
        std::fputs("internstat: out of memory\n", stderr);
        return 1;
    }
}
