// SPDX-License-Identifier: MIT
// printed.h - printf-style formatting into a std::string, for the short
// lines of the report and the picture.
#ifndef ZEL_TOOLS_PRINTED_H
#define ZEL_TOOLS_PRINTED_H

#include <cstdarg>
#include <cstdio>
#include <string>

// The text `format` makes of the arguments.  Throws std::bad_alloc.
inline std::string printed(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline std::string printed(const char *format, ...) {
    va_list arguments, again;
    va_start(arguments, format);
    va_copy(again, arguments);
    std::string formatted(256, '\0');
    const int length = std::vsnprintf(&formatted[0], formatted.size(), format, arguments);
    va_end(arguments);
    if (length >= 0 && static_cast<size_t>(length) >= formatted.size()) {
        formatted.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(&formatted[0], formatted.size(), format, again);
    }
    va_end(again);
    formatted.resize(length < 0 ? 0 : static_cast<size_t>(length));
    return formatted;
}

// An expected number as a plain figure, without an exponent: whole from
// 1000, three significant digits down to kSmallestPlainFigure, "<0.001"
// below that, and "0" for none.  Throws std::bad_alloc.
constexpr double kSmallestPlainFigure = 0.001;
inline std::string plainFigure(double value) {
    if (value <= 0) return "0";
    // %.0f from where %.3g would round to 1000 and write 1e+03.
    if (value >= 999.5) return printed("%.0f", value);
    if (value >= kSmallestPlainFigure) return printed("%.3g", value);
    return "<0.001";
}

#endif
