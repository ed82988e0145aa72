// SPDX-License-Identifier: MIT
// output_buffer.cpp - see output_buffer.h.
#include "output/output_buffer.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "failure.h"
#include "system/platform.h"

OutputBuffer::OutputBuffer(int fd, bool writeEachRecord, std::string name)
    : fd_(fd), writeEachRecord_(writeEachRecord), name_(std::move(name)), buffer_(new char[kCapacity]) {}

// Descriptor -1 is never written to, because writeOut() tests `into_` first. The string must
// outlive this buffer.
OutputBuffer::OutputBuffer(std::string &into) : OutputBuffer(-1, false) { into_ = &into; }

void OutputBuffer::append(const char *bytes, size_t length) {
    if (length > kCapacity - used_) {
        flush();
        // A piece larger than the whole buffer skips it. The flush above has to come first, or
        // these bytes would overtake the ones still held.
        if (length > kCapacity) {
            writeOut(bytes, length);
            return;
        }
    }
    std::memcpy(buffer_.get() + used_, bytes, length);
    used_ += length;
}

void OutputBuffer::flush() {
    const size_t used = used_;
    // Cleared before the write, so that if writeOut() throws, a later flush doesn't send the same
    // bytes again.
    used_ = 0;
    writeOut(buffer_.get(), used);
}

void OutputBuffer::writeOut(const char *bytes, size_t length) {
    if (into_ != nullptr) {
        into_->append(bytes, length);
        return;
    }
    // One call may take only part of the bytes, so the loop goes on from where the last one
    // stopped.
    while (length != 0) {
        const ssize_t wrote = platform::writeSome(fd_, bytes, length);
        if (wrote < 0) {
            throw Failure{name_ + ": " + std::strerror(errno), 1};
        }
        bytes += wrote;
        length -= static_cast<size_t>(wrote);
    }
}
