// SPDX-License-Identifier: MIT
// options.h - internstat's command line.
#ifndef ZEL_TOOLS_OPTIONS_H
#define ZEL_TOOLS_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

// What the tool prints.
enum class Mode {
    Report,  // the text report on the finished table
    Json,    // the same figures as one JSON object
    Unique,  // each distinct line once, as it arrives
    Count,   // each distinct line once with its count, at the end
    Top,     // the most frequent lines with their counts, at the end
};

struct Options {
    Mode mode = Mode::Report;
    uint64_t top = 0;       // lines shown by --top; UINT64_MAX for all
    bool byCount = false;   // --count ordered by count (--sort=count)
    bool sample = false;
    bool crlf = false;
    bool skipBad = false;
    bool zeroTerminated = false;  // records end at NUL, not LF, in and out
    bool help = false;
    bool version = false;
    std::vector<std::string> files;  // "-" is standard input

    char terminator() const { return zeroTerminated ? '\0' : '\n'; }
};

// The text --help prints.
extern const char *const kUsage;

// Parses the arguments after the program name, in GNU style: long options
// with "--name value" or "--name=value", short ones clustered ("-uz") and
// with their value attached or next ("-t3", "-t 3"), and "--" before
// FILEs that start with "-".  Throws Failure with status 2 on a usage
// error.
Options parseOptions(int argc, char **argv);

#endif
