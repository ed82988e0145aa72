// SPDX-License-Identifier: MIT
// output_buffer.h - buffered writes to a file descriptor.
#ifndef ZEL_TOOLS_OUTPUT_BUFFER_H
#define ZEL_TOOLS_OUTPUT_BUFFER_H

#include <cstddef>
#include <memory>
#include <string>

// Collects output in a fixed buffer and writes it when the buffer fills or
// on flush().  Nothing is written on destruction: the owner flushes.
//
// A record buffered output (for a terminal, where each line should show
// when it is complete, as grep and sort do) also writes at each record's
// end; otherwise output goes out in blocks, which a pipe or file takes
// best.
class OutputBuffer {
public:
    OutputBuffer(int fd, bool writeEachRecord);

    // Throw Failure when the write fails.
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
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
};

#endif
