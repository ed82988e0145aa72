// SPDX-License-Identifier: MIT
// report_input.h - one input as the report lists it: what was read
// (input/inputs.h), and whether it could be.
#ifndef ZEL_TOOLS_REPORT_INPUT_H
#define ZEL_TOOLS_REPORT_INPUT_H

#include <string>

struct ReportInput {
    enum class Kind { File, StandardInput, Sample };
    Kind kind;
    std::string name;     // the file's name, for a File
    std::string failure;  // why it could not be read; empty when it was
};

#endif
