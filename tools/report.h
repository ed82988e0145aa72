// SPDX-License-Identifier: MIT
// report.h - internstat's output: the report as text or JSON, and the
// counted lines.
#ifndef ZEL_TOOLS_REPORT_H
#define ZEL_TOOLS_REPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "key_counter.h"
#include "output_buffer.h"
#include "table_analysis.h"

// A key as lists show it: printableName() (escape.h), in single quotes
// when it is empty or holds a space or a quote, so that spaces only
// separate the keys of a list; a quote inside is \x27.  Throws
// std::bad_alloc.
std::string listedKey(const char *key, bool utf8Text);

// The report as text; with `utf8Text`, UTF-8 in keys and names shows as
// text (see escape.h).  Throws std::bad_alloc.
std::string textReport(const TableReport &report, bool utf8Text);
// The report as one JSON object, whose "format" is kJsonFormat: raised
// when a field changes meaning or goes.  Throws std::bad_alloc.
constexpr int kJsonFormat = 2;
std::string jsonReport(const TableReport &report);

// Writes COUNT<TAB>KEY and `terminator` for each distinct key, in order of
// first occurrence.  Throws std::bad_alloc or Failure.
void writeCounts(const KeyCounter &counter, char terminator, OutputBuffer &out);

// Writes COUNT<TAB>KEY and `terminator` for the `top` most frequent keys
// (all of them when there are fewer), most frequent first, ties in order of
// first occurrence.  Throws std::bad_alloc or Failure.
void writeTop(const KeyCounter &counter, uint64_t top, char terminator, OutputBuffer &out);

#endif
