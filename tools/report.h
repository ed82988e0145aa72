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

// A key for the text report: printable ASCII as is, any other byte as \xNN;
// a key longer than a report line is cut, with its length in bytes shown.
std::string printableKey(const char *key);

// Whether the `length` bytes at `bytes` are well-formed UTF-8 (no overlong
// forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(const char *bytes, size_t length);

// A key as a JSON value: a string of the same text when it is valid UTF-8,
// else {"utf8": false, "hex": "..."} with its bytes in hex.
std::string jsonKey(const char *key);

std::string textReport(const TableReport &report);
std::string jsonReport(const TableReport &report);

// Writes COUNT<TAB>KEY for each distinct key, in order of first occurrence.
// Throws std::bad_alloc or Failure.
void writeCounts(const KeyCounter &counter, OutputBuffer &out);

// Writes COUNT<TAB>KEY for the `top` most frequent keys, most frequent
// first, ties in order of first occurrence.  Throws std::bad_alloc or Failure.
void writeTop(const KeyCounter &counter, uint64_t top, OutputBuffer &out);

#endif
