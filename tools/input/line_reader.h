// SPDX-License-Identifier: MIT
// line_reader.h - the records of one input, read in chunks to its end.
//
// A LineReader pulls bytes from a source into one buffer of a fixed chunk
// size and cuts them at each terminator: LF for lines, or NUL for the
// records of `find -print0` and `sort -z`.  A record cut by the end of the
// buffer is moved to its front and completed by the next read; a record
// longer than the buffer doubles it, in place where the system can (the
// allocation hook's resize).  So memory is one chunk plus the longest
// record, whatever the input's size, and the input is read until the
// source reports its end, whatever size the file claims (files under
// /proc report 0).
//
// A record longer than a chunk comes first in its batch, at the start of
// its buffer, and the caller may keep that buffer (keepBuffer) instead of
// copying the record: a long line is then held once, and the reader goes
// on in a new buffer of one chunk.
//
// The buffer is padded: at least 8 bytes are readable from the start of
// every record handed out (key/key_hash.h reads a short line in one word),
// and the 65 bytes after the bytes read are zero.  Those are all the bytes
// past a record that anything reads: ByteScan's window and the hash
// kernels' aligned blocks.  The rest of a grown buffer is not written
// until a read fills it, so it costs no memory until then.
//
// Records are handed out in batches: every complete record in the buffer,
// up to the batch's capacity.  Each is NUL-terminated in place (its
// terminator, or a spare byte after the last record, becomes the NUL) and
// stays valid until the next call, so a caller may look ahead within a
// batch.
//
// With LF as the terminator a line may hold NUL bytes, which no key can;
// such a line is flagged (hasNul).  A flagged line is never assembled
// beyond the buffer: once it fills the buffer without its LF, it is handed
// out as far as it was read, and the rest of it is thrown away as it
// arrives.  So a line of NUL bytes without an end (/dev/zero) costs one
// chunk of memory, and a caller that refuses it learns of it after one
// chunk.
#ifndef ZEL_TOOLS_LINE_READER_H
#define ZEL_TOOLS_LINE_READER_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "input/byte_scan.h"
#include "system/allocation.h"

// Buffers given up by LineReader::keepBuffer, with the records in them,
// and others whose bytes a table holds (a key built from a long line);
// each is released, through the hook that allocated it, when this is
// destroyed.
class KeptBuffers {
public:
    KeptBuffers() = default;
    ~KeptBuffers();
    KeptBuffers(const KeptBuffers &) = delete;
    KeptBuffers &operator=(const KeptBuffers &) = delete;

    // Takes `buffer`, allocated through `allocation`.  Throws std::bad_alloc,
    // the buffer then not taken.
    void keep(char *buffer, const Allocation &allocation);
    // Releases the buffer taken at `buffer`, one of the last few, whose
    // bytes nothing holds after all.
    void release(const char *buffer);

private:
    std::vector<std::pair<char *, Allocation>> buffers_;
};

class LineReader {
public:
    static constexpr size_t kDefaultChunkSize = size_t{1} << 18;

    // Fills `buffer` with at most `capacity` bytes (capacity > 0); returns
    // the number read, 0 at the end of the input, or -1 with errno set.
    using Source = std::function<ssize_t(char *buffer, size_t capacity)>;

    struct Line {
        char *bytes;
        size_t length;
        // The line holds a NUL byte (only with LF as the terminator).  When
        // it did not fit in the buffer, `bytes` is its start as far as it
        // was read, and the rest of it is skipped.
        bool hasNul;
    };

    // `terminator` ends each record: '\n' or '\0'.  The buffers come from
    // toolAllocation().  Throws std::bad_alloc when the first chunk cannot
    // be allocated.
    explicit LineReader(Source source, size_t chunkSize = kDefaultChunkSize, char terminator = '\n');
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // Fills `lines` with the next records, at most `capacity` (> 0) of
    // them, and returns how many; reads when no complete record is left.
    // Returns 0 at the end of the input or on a failure, which error()
    // tells apart.
    size_t next(Line *lines, size_t capacity);

    // 0 after the end of the input; otherwise the errno of the failed read,
    // or ENOMEM when a long record could not be assembled.
    int error() const { return error_; }

    // Records handed out so far: the number of the last one handed out.
    uint64_t lineNumber() const { return lineNumber_; }

    // Whether the last batch starts with a record longer than a chunk, at
    // the start of its buffer.
    bool longRecord() const { return longRecord_; }

    // Gives the buffer that holds the last batch to `kept`, where the
    // batch's records stay as they are, and goes on in a new buffer of one
    // chunk with the bytes not yet handed out.  Returns false when the new
    // buffer cannot be had, the reader then unchanged; throws
    // std::bad_alloc when `kept` cannot take the buffer, likewise.
    bool keepBuffer(KeptBuffers &kept);

private:
    bool refill();
    void findNul(size_t from);
    bool resizeBuffer(size_t capacity);
    void zeroAfterRead();

    char *allocate(size_t capacity) const;

    Source source_;
    Allocation allocation_;  // the hook the buffer came from
    char *buffer_;           // capacity_ bytes, a spare one, ByteScan's padding
    size_t capacity_;
    size_t chunkSize_;       // the capacity it starts with, and goes back to
    ByteScan scan_;        // finds the terminators
    bool flagNul_;         // LF-terminated: NUL bytes are looked for
    size_t begin_ = 0;     // start of the unread bytes
    size_t end_ = 0;       // end of the bytes read
    size_t searched_ = 0;  // bytes from begin_ known to hold no terminator
    size_t nul_ = 0;       // first NUL in [begin_, end_), or end_ when none
    bool discarding_ = false;  // the rest of a flagged line is being skipped
    bool atEnd_ = false;
    bool longRecord_ = false;  // the last batch starts with a record longer than a chunk
    int error_ = 0;
    uint64_t lineNumber_ = 0;
};

#endif
