// SPDX-License-Identifier: MIT
// report.h - internstat's report on the table, as text or JSON.
#ifndef ZEL_TOOLS_REPORT_H
#define ZEL_TOOLS_REPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "output/output_buffer.h"
#include "table/table_analysis.h"

// The report as text; with `utf8Text`, UTF-8 in keys and names shows as
// text (see text/escape.h).  Throws std::bad_alloc.
std::string textReport(const TableReport &report, bool utf8Text);
// The report as one JSON object, whose "format" is kJsonFormat: raised
// when a field changes meaning or goes; written to `out` in pieces, each
// key escaped straight into it, so that a key as long as the input is
// never held twice.  Throws std::bad_alloc, and Failure when a write
// fails.
constexpr int kJsonFormat = 3;
void writeJsonReport(const TableReport &report, OutputBuffer &out);
// The same JSON whole, as a string.  Throws std::bad_alloc.
std::string jsonReport(const TableReport &report);

#endif
