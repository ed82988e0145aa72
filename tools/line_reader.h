// line_reader.h - the lines of one input, read in chunks to its end.
//
// A LineReader pulls bytes from a source into one buffer of a fixed chunk
// size and cuts them at each LF.  A line cut by the end of the buffer is
// moved to its front and completed by the next read; a line longer than the
// buffer doubles it.  So memory is one chunk plus the longest line, whatever
// the input's size, and the input is read until the source reports its end,
// whatever size the file claims (files under /proc report 0).
//
// Lines are handed out in batches: every complete line in the buffer, up to
// the batch's capacity.  Each is NUL-terminated in place (its LF, or a spare
// byte after the last line, becomes the NUL) and stays valid until the next
// call, so a caller may look ahead within a batch.  A line may itself hold
// NUL bytes; its length says where it ends.
#ifndef ZEL_TOOLS_LINE_READER_H
#define ZEL_TOOLS_LINE_READER_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class LineReader {
public:
    static constexpr size_t kDefaultChunkSize = size_t{1} << 18;

    // Fills `buffer` with at most `capacity` bytes (capacity > 0); returns
    // the number read, 0 at the end of the input, or -1 with errno set.
    using Source = std::function<ssize_t(char *buffer, size_t capacity)>;

    struct Line {
        char *bytes;
        size_t length;
    };

    // Throws std::bad_alloc when the first chunk cannot be allocated.
    explicit LineReader(Source source, size_t chunkSize = kDefaultChunkSize);

    // Fills `lines` with the next lines, at most `capacity` (> 0) of them,
    // and returns how many; reads when no complete line is left.  Returns 0
    // at the end of the input or on a failure, which error() tells apart.
    size_t next(Line *lines, size_t capacity);

    // 0 after the end of the input; otherwise the errno of the failed read,
    // or ENOMEM when a long line could not be assembled.
    int error() const { return error_; }

    // Lines handed out so far: the number of the last line handed out.
    uint64_t lineNumber() const { return lineNumber_; }

private:
    bool refill();

    Source source_;
    std::unique_ptr<char[]> buffer_;  // capacity_ bytes and a spare one
    size_t capacity_;
    size_t begin_ = 0;     // start of the unread bytes
    size_t end_ = 0;       // end of the bytes read
    size_t searched_ = 0;  // bytes from begin_ known to hold no LF
    bool atEnd_ = false;
    int error_ = 0;
    uint64_t lineNumber_ = 0;
};

#endif
