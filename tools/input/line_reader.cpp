// SPDX-License-Identifier: MIT
// line_reader.cpp - see line_reader.h.
#include "input/line_reader.h"

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

LineReader::LineReader(Source source, size_t chunkSize, char terminator)
    : source_(std::move(source)),
      allocation_(toolAllocation()),
      buffer_(allocate(chunkSize)),
      capacity_(chunkSize),
      chunkSize_(chunkSize),
      scan_(terminator),
      flagNul_(terminator != '\0') {
    if (buffer_ == nullptr) throw std::bad_alloc();
    zeroAfterRead();
}

LineReader::~LineReader() { allocation_.release(buffer_); }

KeptBuffers::~KeptBuffers() {
    for (const auto &kept : buffers_) kept.second.release(kept.first);
}

void KeptBuffers::keep(char *buffer, const Allocation &allocation) { buffers_.emplace_back(buffer, allocation); }

void KeptBuffers::release(const char *buffer) {
    // Searched from the last taken: the one asked for is one of the last.
    for (auto kept = buffers_.end(); kept != buffers_.begin();) {
        if ((--kept)->first != buffer) continue;
        kept->second.release(kept->first);
        buffers_.erase(kept);
        return;
    }
    assert(false && "a buffer released that was not kept");
}

// A buffer of `capacity` bytes, the spare one and ByteScan's padding, not
// yet written.  Returns null when out of memory.
char *LineReader::allocate(size_t capacity) const {
    if (capacity > SIZE_MAX - 1 - ByteScan::kPadding) return nullptr;
    return static_cast<char *>(allocation_.allocate(capacity + 1 + ByteScan::kPadding));
}

// Makes the buffer hold `capacity` bytes, more than it does, the bytes
// read kept.  Returns false when out of memory, the buffer as it was.
bool LineReader::resizeBuffer(size_t capacity) {
    if (capacity > SIZE_MAX - 1 - ByteScan::kPadding) return false;
    void *const resized = allocation_.resize(buffer_, capacity + 1 + ByteScan::kPadding);
    if (resized == nullptr) return false;
    buffer_ = static_cast<char *>(resized);
    capacity_ = capacity;
    return true;
}

// The spare byte and ByteScan's padding's worth after the bytes read, zero:
// the scan's window and the hash kernels' blocks read them, and must never
// read a byte undefined.
void LineReader::zeroAfterRead() { std::memset(buffer_ + end_, 0, 1 + ByteScan::kPadding); }

bool LineReader::keepBuffer(KeptBuffers &kept) {
    const size_t unread = end_ - begin_;
    const size_t capacity = unread < chunkSize_ ? chunkSize_ : unread;
    char *const fresh = allocate(capacity);
    if (fresh == nullptr) return false;
    try {
        kept.keep(buffer_, allocation_);
    } catch (...) {
        allocation_.release(fresh);
        throw;
    }
    std::memcpy(fresh, buffer_ + begin_, unread);
    buffer_ = fresh;
    capacity_ = capacity;
    nul_ -= begin_;
    begin_ = 0;
    end_ = unread;
    scan_.forget();
    zeroAfterRead();
    return true;
}

// Sets nul_ to the first NUL in [from, end_), or end_.  One search per
// chunk finds that a chunk of text holds none.
void LineReader::findNul(size_t from) {
    if (!flagNul_ || from >= end_) {
        nul_ = end_;
        return;
    }
    const auto *found = static_cast<const char *>(std::memchr(buffer_ + from, '\0', end_ - from));
    nul_ = found != nullptr ? static_cast<size_t>(found - buffer_) : end_;
}

size_t LineReader::next(Line *lines, size_t capacity) {
    size_t count = 0;
    for (;;) {
        while (count < capacity) {
            char *const start = buffer_ + begin_;
            const size_t unread = end_ - begin_;
            const size_t found = scan_.find(buffer_, begin_ + searched_, end_);
            const bool terminated = found != end_;  // at `found`
            if (discarding_) {
                // The rest of a flagged line, up to and with its terminator.
                begin_ = terminated ? found + 1 : end_;
                discarding_ = !terminated;
                searched_ = 0;
                findNul(begin_);
                if (discarding_) break;
                continue;
            }
            const bool cut = terminated || (atEnd_ && unread != 0);
            // A line holding a NUL is not assembled beyond the buffer.
            const bool flaggedAndFull = !terminated && unread == capacity_ && nul_ < end_;
            if (!cut && !flaggedAndFull) {
                searched_ = unread;
                break;
            }
            const size_t stopAt = terminated ? found : end_;
            const bool hasNul = nul_ < stopAt;
            buffer_[stopAt] = '\0';  // at the end, the spare byte
            lines[count++] = {start, stopAt - begin_, hasNul};
            begin_ = terminated ? stopAt + 1 : end_;
            searched_ = 0;
            discarding_ = flaggedAndFull && !cut;
            if (hasNul) findNul(begin_);
        }
        // Refilling moves the unread bytes, so only an empty batch may read.
        if (count != 0 || atEnd_ || !refill()) {
            // Only the first record since a refill starts the buffer.
            longRecord_ = count != 0 && lines[0].bytes == buffer_ && lines[0].length >= chunkSize_;
            lineNumber_ += count;
            return count;
        }
    }
}

// Moves the unfinished record to the front of the buffer, doubling the
// buffer when the record fills it, and reads after it.  Returns false on a
// failure.
bool LineReader::refill() {
    const size_t unread = end_ - begin_;
    const bool nulInUnread = nul_ < end_;
    if (unread == capacity_) {
        const size_t bigger = capacity_ <= (SIZE_MAX - 1) / 2 ? capacity_ * 2 : 0;
        if (bigger == 0 || !resizeBuffer(bigger)) {
            error_ = ENOMEM;
            return false;
        }
    } else if (begin_ != 0) {
        std::memmove(buffer_, buffer_ + begin_, unread);
    }
    nul_ -= begin_;
    begin_ = 0;
    scan_.forget();
    end_ = unread;
    const ssize_t got = source_(buffer_ + end_, capacity_ - end_);
    if (got < 0) {
        error_ = errno;
        zeroAfterRead();
        return false;
    }
    if (got == 0) atEnd_ = true;
    end_ += static_cast<size_t>(got);
    zeroAfterRead();
    if (!nulInUnread) findNul(unread);
    return true;
}
