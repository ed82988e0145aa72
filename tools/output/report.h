// SPDX-License-Identifier: MIT
// report.h - internstat's report on the table, as text or JSON.
#ifndef ZEL_TOOLS_REPORT_H
#define ZEL_TOOLS_REPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "table/table_analysis.h"

// The report as text; with `utf8Text`, UTF-8 in keys and names shows as
// text (see text/escape.h).  Throws std::bad_alloc.
std::string textReport(const TableReport &report, bool utf8Text);
// The report as one JSON object, whose "format" is kJsonFormat: raised
// when a field changes meaning or goes.  Throws std::bad_alloc.
constexpr int kJsonFormat = 3;
std::string jsonReport(const TableReport &report);

#endif
