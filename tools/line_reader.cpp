// line_reader.cpp - see line_reader.h.
#include "line_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

LineReader::LineReader(Source source, size_t chunkSize)
    : source_(std::move(source)), buffer_(new char[chunkSize + 1]), capacity_(chunkSize) {}

size_t LineReader::next(Line *lines, size_t capacity) {
    size_t count = 0;
    for (;;) {
        while (count < capacity) {
            char *const start = buffer_.get() + begin_;
            const size_t unread = end_ - begin_;
            auto *newline = static_cast<char *>(std::memchr(start + searched_, '\n', unread - searched_));
            if (newline == nullptr && !(atEnd_ && unread != 0)) {
                searched_ = unread;
                break;
            }
            char *const stop = newline != nullptr ? newline : start + unread;
            *stop = '\0';  // at the end, the spare byte
            lines[count++] = {start, static_cast<size_t>(stop - start)};
            begin_ = newline != nullptr ? static_cast<size_t>(newline + 1 - buffer_.get()) : end_;
            searched_ = 0;
        }
        // Refilling moves the unread bytes, so only an empty batch may read.
        if (count != 0 || atEnd_ || !refill()) {
            lineNumber_ += count;
            return count;
        }
    }
}

// Moves the unfinished line to the front of the buffer, doubling the buffer
// when the line fills it, and reads after it.  Returns false on a failure.
bool LineReader::refill() {
    const size_t unread = end_ - begin_;
    if (unread == capacity_) {
        const size_t bigger = capacity_ <= (SIZE_MAX - 1) / 2 ? capacity_ * 2 : 0;
        std::unique_ptr<char[]> grown(bigger != 0 ? new (std::nothrow) char[bigger + 1] : nullptr);
        if (!grown) {
            error_ = ENOMEM;
            return false;
        }
        std::memcpy(grown.get(), buffer_.get() + begin_, unread);
        buffer_ = std::move(grown);
        capacity_ = bigger;
    } else if (begin_ != 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, unread);
    }
    begin_ = 0;
    end_ = unread;
    const ssize_t got = source_(buffer_.get() + end_, capacity_ - end_);
    if (got < 0) {
        error_ = errno;
        return false;
    }
    if (got == 0) atEnd_ = true;
    end_ += static_cast<size_t>(got);
    return true;
}
