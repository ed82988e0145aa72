// SPDX-License-Identifier: MIT
// progress.h - internstat's progress line on standard error: while a large
// regular file is read, and while the report's table searches are slow.
// None is shown unless standard error is a terminal, nor when standard
// output is the same terminal, where it would mix with the output.
#ifndef ZEL_TOOLS_PROGRESS_H
#define ZEL_TOOLS_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
public:
    // Regular files above this size show their reading.
    static constexpr uint64_t kLargeFile = uint64_t{64} << 20;

    // For the input `name` (as messages show it) of `size` bytes, 0 when
    // not a regular file; `start` is when the run started.
    Progress(const std::string &name, uint64_t size, std::chrono::steady_clock::time_point start);
    // Clears the line, if one was shown.
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Before each read, `done` bytes read so far.
    void reading(uint64_t done);
    // After a batch whose table searches inspected `mean` slots on average,
    // `lines` lines read so far.
    void slowSearches(uint64_t lines, uint64_t mean);

private:
    std::string name_;
    uint64_t size_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastSlow_;
    bool terminal_;
    bool shown_ = false;
};

#endif
