// SPDX-License-Identifier: MIT
// line_reader.cpp - see line_reader.h.
#include "input/line_reader.h"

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
      scan_(terminator),
      flagNul_(terminator != '\0') {
    if (buffer_ == nullptr) throw std::bad_alloc();
}

LineReader::~LineReader() { allocation_.release(buffer_); }

// A buffer of `capacity` bytes, the spare one and ByteScan's padding, all
// zero so that the padding is never read undefined.  Returns null when out
// of memory.
char *LineReader::allocate(size_t capacity) const {
    if (capacity > SIZE_MAX - 1 - ByteScan::kPadding) return nullptr;
    const size_t bytes = capacity + 1 + ByteScan::kPadding;
    auto *const buffer = static_cast<char *>(allocation_.allocate(bytes));
    if (buffer != nullptr) std::memset(buffer, 0, bytes);
    return buffer;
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
        char *const grown = bigger != 0 ? allocate(bigger) : nullptr;
        if (grown == nullptr) {
            error_ = ENOMEM;
            return false;
        }
        std::memcpy(grown, buffer_ + begin_, unread);
        allocation_.release(buffer_);
        buffer_ = grown;
        capacity_ = bigger;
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
        return false;
    }
    if (got == 0) atEnd_ = true;
    end_ += static_cast<size_t>(got);
    if (!nulInUnread) findNul(unread);
    return true;
}
