// SPDX-License-Identifier: MIT
// byte_scan.h - finds each occurrence of one byte in a buffer in turn, with
// one vector comparison for every 64 bytes rather than one search call for
// every line: a text of short lines calls memchr for a few bytes at a time,
// and pays its start-up cost on every line.
#ifndef ZEL_TOOLS_BYTE_SCAN_H
#define ZEL_TOOLS_BYTE_SCAN_H

#include <cstddef>
#include <cstdint>

class ByteScan {
public:
    // Bytes the buffer must have readable after `limit` (their values do
    // not matter): a 64-byte window may reach past the bytes searched.
    static constexpr size_t kPadding = 64;

    explicit ByteScan(char byte) : byte_(byte) {}

    // Returns the offset of the first `byte` in [from, limit) of `base`, or
    // `limit` when there is none.  The bytes from `from` up must not change
    // between calls, except those found already; call forget() when they
    // do (a refill).  Never fails.
    size_t find(const char *base, size_t from, size_t limit);

    // Forgets the bytes seen, after the buffer changed.
    void forget() { windowValid_ = false; }

private:
    static uint64_t matchesAt(const char *p, char byte);

    char byte_;
    bool windowValid_ = false;
    size_t windowStart_ = 0;  // offset of the window's 64 bytes
    uint64_t matches_ = 0;    // bit i: byte windowStart_ + i is `byte`
};

#endif
