// SPDX-License-Identifier: MIT
// output_file.cpp - see output_file.h.
#include "output/output_file.h"

#include <cerrno>
#include <cstring>

#include "failure.h"
#include "system/platform.h"
#include "text/escape.h"

OutputFile::OutputFile(const std::string &name, bool utf8Text)
    : name_(name), utf8Text_(utf8Text), fd_(platform::openForWriting(name.c_str(), created_)) {
    // A throw here means the destructor doesn't run, so nothing is closed or removed.
    if (fd_ < 0) fail();
}

OutputFile::~OutputFile() {
    if (fd_ < 0) return;
    platform::closeFile(fd_);
    if (created_ && !written_) platform::removeFile(name_.c_str());
}

void OutputFile::fail() const { throw Failure{quotedName(name_, utf8Text_) + ": " + std::strerror(errno), 1}; }

void OutputFile::write(const std::function<void(OutputBuffer &)> &contents) {
    // Set before the file is emptied: from here on the destructor leaves the file in place, even
    // if a later step throws.
    written_ = true;
    if (!platform::emptyRegularFile(fd_)) fail();
    OutputBuffer out(fd_, false, quotedName(name_, utf8Text_));
    contents(out);
    out.flush();
    const int fd = fd_;
    // Given up before closing, so that the destructor doesn't close the descriptor a second time
    // when fail() throws.
    fd_ = -1;
    if (!platform::closeWritten(fd)) fail();
}
