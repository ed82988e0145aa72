// SPDX-License-Identifier: MIT
// progress.cpp - see progress.h.
#include "input/progress.h"

#include <cinttypes>
#include <cstdio>

#include "system/platform.h"

namespace {

// Slow searches show after this long, and then at most this often.
constexpr auto kSlowAfter = std::chrono::seconds(1);
constexpr auto kSlowEvery = std::chrono::milliseconds(250);

}  // namespace

Progress::Progress(const std::string &name, uint64_t size, std::chrono::steady_clock::time_point start)
    : name_(name),
      size_(size),
      start_(start),
      terminal_(platform::isTerminal(platform::kStandardError) &&
                !platform::sameTerminal(platform::kStandardOutput, platform::kStandardError)) {}

void Progress::reading(uint64_t done) {
    // A size of 0, given for input that is not a regular file, fails this test too, so the total
    // below is never zero; exactly 64 MiB shows nothing.
    if (!terminal_ || size_ <= kLargeFile) return;
    std::fprintf(stderr, "\rinternstat: reading %s %" PRIu64 "/%" PRIu64 " MiB", name_.c_str(), done >> 20, size_ >> 20);
    shown_ = true;
}

void Progress::slowSearches(uint64_t lines, uint64_t mean) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    // Until a line is shown the interval is not tested, as lastSlow_ holds no time yet. After a
    // slow line, a call 100 ms later returns here and one 250 ms later prints.
    if (now - start_ < kSlowAfter || (shown_ && now - lastSlow_ < kSlowEvery)) return;
    lastSlow_ = now;
    std::fprintf(stderr,
                 "\rinternstat: %s: %" PRIu64 " lines; slow: many keys share the table's hash, %" PRIu64
                 " slots a search\033[K",
                 name_.c_str(), lines, mean);
    shown_ = true;
}

Progress::~Progress() {
    // shown_ is set only after a write, which needs terminal_, so redirected standard error gets
    // no escape bytes.
    if (shown_) std::fputs("\r\033[K", stderr);
}
