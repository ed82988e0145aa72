// SPDX-License-Identifier: MIT
// output_buffer.h - buffered writes to a file descriptor, or into a string.
#ifndef ZEL_TOOLS_OUTPUT_BUFFER_H
#define ZEL_TOOLS_OUTPUT_BUFFER_H

#include <cstddef>
#include <memory>
#include <string>

// Collects output in a fixed buffer and writes it when the buffer fills or
// on flush().  Nothing is written on destruction: the owner flushes.  So a
// writer may hand over its output in pieces of any size, and what is held
// at once is the buffer, whatever the output's length.
//
// A record buffered output (for a terminal, where each line should show
// when it is complete, as grep and sort do) also writes at each record's
// end; otherwise output goes out in blocks, which a pipe or file takes
// best.
class OutputBuffer {
public:
    // Writes to `fd`; a failed write is reported naming `name`.
    OutputBuffer(int fd, bool writeEachRecord, std::string name = "standard output");
    // Appends to `into` instead, for a caller that wants the output whole.
    explicit OutputBuffer(std::string &into);

    // Throw Failure when the write fails, naming the output.
    void append(const char *bytes, size_t length);
    void append(const std::string &text) { append(text.data(), text.size()); }
    void append(char c) { append(&c, 1); }
    // Ends a record with `terminator`, and writes it out when record
    // buffered.
    void endRecord(char terminator) {
        append(terminator);
        if (writeEachRecord_) flush();
    }
    void flush();

private:
    static constexpr size_t kCapacity = size_t{64} << 10;
    void writeOut(const char *bytes, size_t length);

    int fd_;
    bool writeEachRecord_;
    std::string name_;
    std::string *into_ = nullptr;  // where the output goes instead of fd_
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
};

#endif
