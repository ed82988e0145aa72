// SPDX-License-Identifier: MIT
// options.h - internstat's command line.
#ifndef ZEL_TOOLS_OPTIONS_H
#define ZEL_TOOLS_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "key/key_choice.h"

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
    // Which part of each line is its key, in every mode (-f, -F, -i).
    KeyChoice key;
    // -u, -c and -t print each key as first spelt, not the first whole line
    // that held it (-o).
    bool onlyKey = false;
    bool timings = true;       // --no-timings leaves times out of the report
    std::string statsFile;     // --stats=FILE: the report written to FILE as well, beside -u, -c or -t
    bool statsJson = false;    // that report as JSON (--stats with --json)
    std::string svgFile;       // --svg=FILE: the layout drawn as SVG into FILE, beside any mode
    std::vector<std::string> files;  // "-" is standard input

    char terminator() const { return zeroTerminated ? '\0' : '\n'; }
};

// The text --help prints; its list of options comes from the parser's
// own table, which the manual page and the README are held to.  Throws
// std::bad_alloc.
std::string usageText();

// Parses the arguments after the program name, in GNU style: long options
// with "--name value" or "--name=value", and abbreviated to any prefix that
// starts no other option ("--uniq"); short ones clustered ("-uz") and with
// their value attached or next ("-t3", "-t 3"); options and FILEs in any
// order, and "--" before FILEs that start with "-".  Throws Failure with
// status 2 on a usage error, the user's text in it escaped as names are
// (text/escape.h; `utf8Text` as there).
Options parseOptions(int argc, char **argv, bool utf8Text);

#endif
