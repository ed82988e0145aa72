// SPDX-License-Identifier: MIT
// inputs.h - the inputs internstat reads, in order, each to its end: the
// FILEs, standard input for "-" or for no FILE, or the built-in sample.
//
// Each input is read in chunks (line_reader.h) and handed, as a reader of
// its records, to the caller's loop.  Before a read that may wait
// (anything but a regular file or the sample) the caller is told, so that
// it can flush what --unique wrote before the tool waits for more.  A file
// that cannot be opened or read is reported on standard error and the
// others are still read, as wc and grep do; the report lists it as
// unreadable.
#ifndef ZEL_TOOLS_INPUTS_H
#define ZEL_TOOLS_INPUTS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input/line_reader.h"
#include "input/progress.h"
#include "input/report_input.h"

// Which inputs are read, and how they are cut into records.
struct InputList {
    bool sample = false;             // the built-in sample instead of FILEs
    std::vector<std::string> files;  // "-" is standard input, as is no FILE
    char terminator = '\n';          // ends each record
    bool utf8Text = false;           // names in messages show UTF-8 (text/escape.h)
    std::chrono::steady_clock::time_point start;  // when the run started, for progress
};

// Reads one input's records to its end.  `input` is its place in the list,
// `name` how messages show it.  May throw; the reading stops then.
using RecordLoop = std::function<void(size_t input, const std::string &name, LineReader &reader, Progress &progress)>;

// The inputs read, as the report lists them, and whether some could not be.
struct InputsRead {
    std::vector<ReportInput> inputs;
    bool unreadable = false;
};

// Called before a read that may wait.
using BeforeWaiting = std::function<void()>;

// Reads every input of `list` in turn through `loop`.  Throws Failure when
// a record is too long to be held in memory, and whatever `loop` or
// `beforeWaiting` throws.
InputsRead readInputs(const InputList &list, const BeforeWaiting &beforeWaiting, const RecordLoop &loop);

// "NAME:LINE", how a message names line `line` of the input `name`.
std::string placeOf(const std::string &name, uint64_t line);

#endif
