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
    // Which keys are printed, by how often they were seen: --repeated sets
    // minCount to 2, --once maxCount to 1, --min-count=N minCount to N.
    uint64_t minCount = 1;
    uint64_t maxCount = UINT64_MAX;
    // The key is field `field` (from 1) of the line, fields separated by
    // `delimiter`; 0 keys on the whole line.  The first whole line holding a
    // key is what is printed for it.
    unsigned field = 0;
    char delimiter = '\t';
    bool ignoreCase = false;   // keys compared with ASCII letters folded; the first spelling is kept
    bool timings = true;       // --no-timings leaves times out of the report
    std::string statsFile;     // --stats=FILE: the report written to FILE as well, beside -u, -c or -t
    bool statsJson = false;    // that report as JSON (--stats with --json)
    std::string svgFile;       // --svg=FILE: the layout drawn as SVG into FILE
    std::vector<std::string> files;  // "-" is standard input

    char terminator() const { return zeroTerminated ? '\0' : '\n'; }
};

// The text --help prints.
extern const char *const kUsage;

// Parses the arguments after the program name, in GNU style: long options
// with "--name value" or "--name=value", and abbreviated to any prefix that
// starts no other option ("--uniq"); short ones clustered ("-uz") and with
// their value attached or next ("-t3", "-t 3"); options and FILEs in any
// order, and "--" before FILEs that start with "-".  Throws Failure with
// status 2 on a usage error, the user's text in it escaped as names are
// (text/escape.h; `utf8Text` as there).
Options parseOptions(int argc, char **argv, bool utf8Text);

#endif
