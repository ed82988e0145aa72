// SPDX-License-Identifier: MIT
// intern_lines.h - internstat's line loop: every record of every input
// (input/inputs.h), a CR that ends it dropped with --crlf, refused or
// skipped when it holds a NUL, keyed (key/), and counted in the table the
// mode needs: the module's, whose layout the report shows
// (table/key_counter.h), the seeded one of the counting modes
// (count/seeded_counter.h), or both in one pass.  Both tables key on the
// same part of each line.
#ifndef ZEL_TOOLS_INTERN_LINES_H
#define ZEL_TOOLS_INTERN_LINES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "count/seeded_counter.h"
#include "input/inputs.h"
#include "key/key_choice.h"
#include "output/output_buffer.h"
#include "table/key_counter.h"

// How every line is read and keyed.
struct LineRules {
    InputList inputs;
    bool crlf = false;     // a CR that ends a line is dropped
    bool skipBad = false;  // a line holding a NUL is skipped, else it ends the run
    KeyChoice key;         // which part of each line is its key, in both tables
    bool onlyKey = false;  // the counting table keeps keys, not lines, for -o
    // Each line whose key is new is written to the output as it is counted
    // (--unique without a count filter): the line, or its key with onlyKey.
    bool streamNewLines = false;
};

// What the loop saw, for the report.
struct Interned {
    InputsRead read;
    uint64_t lines = 0;           // every line, skipped ones included
    uint64_t skipped = 0;         // lines holding a NUL, with --skip-bad
    std::string firstSkipped;     // FILE:LINE of the first of them
    uint64_t firstSkippedLine = 0;   // its LINE
    size_t firstSkippedInput = 0;    // and its input, by its place in the list
    double ms = 0;                // the time from the start to the end of the input
};

// Interns every line's key in the module's table `layout`, for the
// report.  A line longer than a chunk that holds a new key stays in its
// reader buffer, which `kept` takes, rather than being copied.  Throws
// Failure on a line holding a NUL (unless skipBad) and when out of memory;
// a file that cannot be read is reported and skipped.
Interned internForLayout(const LineRules &rules, KeyCounter &layout, KeptBuffers &kept, OutputBuffer &out);

// Counts every line's key in `counter`, writing new lines (or keys) to
// `out` when rules.streamNewLines; with a `layout`, enters each key in it
// too, in the same pass, for a report beside the counts.  Keeps long lines
// and fails as internForLayout.
Interned internForCounts(const LineRules &rules, SeededCounter &counter, KeyCounter *layout, KeptBuffers &kept,
                         OutputBuffer &out);

#endif
