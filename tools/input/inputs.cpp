// SPDX-License-Identifier: MIT
// inputs.cpp - see inputs.h.
#include "input/inputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "input/sample_keys.h"
#include "system/platform.h"
#include "text/escape.h"

namespace {

// Runs `loop` over `reader` to the end of its input.  Returns the failure
// of a read, reported on standard error, or "" when there was none; throws
// Failure when a record could not be held.
std::string readToEnd(const RecordLoop &loop, size_t input, const std::string &name, LineReader &reader,
                      Progress &progress) {
    loop(input, name, reader, progress);
    if (reader.error() == ENOMEM)
        throw Failure{placeOf(name, reader.lineNumber() + 1) + ": out of memory holding this line", 1};
    if (reader.error() == 0) return "";
    std::string failure = std::strerror(reader.error());
    std::fprintf(stderr, "internstat: %s: %s\n", name.c_str(), failure.c_str());
    return failure;
}

// Reads the open file `fd`, `name` as messages show it, to its end,
// whatever size it reports.
std::string readFile(const InputList &list, const BeforeWaiting &beforeWaiting, const RecordLoop &loop, size_t input,
                     const std::string &name, int fd) {
    uint64_t size = 0;
    const bool regular = platform::regularFileSize(fd, size);
    Progress progress(name, regular ? size : 0, list.start);
    uint64_t done = 0;
    LineReader reader(
        [&](char *buffer, size_t capacity) {
            if (!regular) beforeWaiting();
            progress.reading(done);
            const ssize_t got = platform::readSome(fd, buffer, capacity);
            if (got > 0) done += static_cast<uint64_t>(got);
            return got;
        },
        LineReader::kDefaultChunkSize, list.terminator);
    return readToEnd(loop, input, name, reader, progress);
}

// Reads the FILE `file` ("-" for standard input); returns why it could not
// be read, after reporting it, or "".
std::string readNamed(const InputList &list, const BeforeWaiting &beforeWaiting, const RecordLoop &loop, size_t input,
                      const std::string &file) {
    if (file == "-") {
        if (platform::isTerminal(platform::kStandardInput))
            std::fprintf(stderr, "internstat: reading standard input from the terminal; end it with %s\n",
                         platform::endOfInputKeys());
        return readFile(list, beforeWaiting, loop, input, "standard input", platform::kStandardInput);
    }
    const std::string name = quotedName(file, list.utf8Text);
    const int fd = platform::openForReading(file.c_str());
    if (fd < 0) {
        std::string failure = std::strerror(errno);
        std::fprintf(stderr, "internstat: %s: %s\n", name.c_str(), failure.c_str());
        return failure;
    }
    struct Close {
        int fd;
        ~Close() { platform::closeFile(fd); }
    } closeOnReturn{fd};
    return readFile(list, beforeWaiting, loop, input, name, fd);
}

// The sample's lines, with the records' terminator.  Its reads cannot fail.
void readSample(const InputList &list, const RecordLoop &loop) {
    std::string lines = sampleKeyLines();
    if (list.terminator != '\n')
        for (char &c : lines)
            if (c == '\n') c = list.terminator;
    size_t offset = 0;
    LineReader reader(
        [&](char *buffer, size_t capacity) {
            const size_t length = lines.copy(buffer, capacity, offset);
            offset += length;
            return static_cast<ssize_t>(length);
        },
        LineReader::kDefaultChunkSize, list.terminator);
    Progress progress("built-in sample", 0, list.start);
    readToEnd(loop, 0, "built-in sample", reader, progress);
}

}  // namespace

std::string placeOf(const std::string &name, uint64_t line) { return name + ":" + std::to_string(line); }

InputsRead readInputs(const InputList &list, const BeforeWaiting &beforeWaiting, const RecordLoop &loop) {
    InputsRead read;
    if (list.sample) {
        read.inputs.push_back({ReportInput::Kind::Sample, "", ""});
        readSample(list, loop);
        return read;
    }
    const std::vector<std::string> standardInput{"-"};
    for (const std::string &file : list.files.empty() ? standardInput : list.files) {
        const std::string failure = readNamed(list, beforeWaiting, loop, read.inputs.size(), file);
        if (!failure.empty()) read.unreadable = true;
        if (file == "-") {
            read.inputs.push_back({ReportInput::Kind::StandardInput, "", failure});
        } else {
            read.inputs.push_back({ReportInput::Kind::File, file, failure});
        }
    }
    return read;
}
