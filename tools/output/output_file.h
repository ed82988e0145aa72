// SPDX-License-Identifier: MIT
// output_file.h - a file the tool writes once its input is read (--stats,
// --svg): opened before any input is read, so that a path that cannot be
// written is refused before the input is, and left as it was when nothing
// is written to it (no input could be read, or the run failed).
#ifndef ZEL_TOOLS_OUTPUT_FILE_H
#define ZEL_TOOLS_OUTPUT_FILE_H

#include <functional>
#include <string>

#include "output/output_buffer.h"

class OutputFile {
public:
    // Opens `name` for writing, without emptying it yet; a file that does
    // not exist is created.  Throws Failure naming the file (escaped as
    // names are, text/escape.h) when it cannot be opened.
    OutputFile(const std::string &name, bool utf8Text);
    // Closes the file; one this created and never wrote is removed again.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Makes what `contents` appends to its buffer the file's contents (a
    // terminal or a pipe, such as /dev/stderr, just takes it), written as
    // it comes, and closes the file.  Throws Failure naming the file when
    // it cannot be written, and what `contents` throws.
    void write(const std::function<void(OutputBuffer &)> &contents);
    // Makes `text` the file's contents, as above.
    void write(const std::string &text) {
        write([&text](OutputBuffer &out) { out.append(text); });
    }

private:
    [[noreturn]] void fail() const;

    std::string name_;
    bool utf8Text_;
    bool created_ = false;  // before fd_, whose opening sets it
    int fd_;
    bool written_ = false;
};

#endif
