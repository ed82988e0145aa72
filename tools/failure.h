// SPDX-License-Identifier: MIT
// failure.h - how internstat ends on an error.
#ifndef ZEL_TOOLS_FAILURE_H
#define ZEL_TOOLS_FAILURE_H

#include <string>

// Thrown to end the program with `message` as one line on standard error
// and `status` as the exit status: 1 for a failure, 2 for a usage error.
struct Failure {
    std::string message;
    int status;
};

#endif
