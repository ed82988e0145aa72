// SPDX-License-Identifier: MIT
// byte_scan.cpp - see byte_scan.h.
#include "input/byte_scan.h"

#include <cstring>

// SSE2 compares 16 bytes at once where the build targets it: every x86-64
// build, and 32-bit x86 built for SSE2.  Elsewhere the byte loop below
// finds the same bits; the reader's tests run on both kinds of target.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ZEL_TOOLS_BYTE_SCAN_SSE2 1
#else
#define ZEL_TOOLS_BYTE_SCAN_SSE2 0
#endif

uint64_t ByteScan::matchesAt(const char *p, char byte) {
#if ZEL_TOOLS_BYTE_SCAN_SSE2
    const __m128i wanted = _mm_set1_epi8(byte);
    uint64_t bits = 0;
    for (size_t i = 0; i < 4; ++i) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)))} << (16 * i);
    }
    return bits;
#else
    uint64_t bits = 0;
    for (size_t i = 0; i < 64; ++i) bits |= uint64_t{p[i] == byte} << i;
    return bits;
#endif
}

size_t ByteScan::find(const char *base, size_t from, size_t limit) {
    for (;;) {
        if (windowValid_ && from >= windowStart_ && from - windowStart_ < 64) {
            const uint64_t ahead = matches_ >> (from - windowStart_);
            if (ahead != 0) {
#if defined(__GNUC__) || defined(__clang__)
                const size_t at = from + static_cast<size_t>(__builtin_ctzll(ahead));
#else
                size_t at = from;
                for (uint64_t bits = ahead; (bits & 1) == 0; bits >>= 1) ++at;
#endif
                return at < limit ? at : limit;
            }
            from = windowStart_ + 64;
        }
        if (from >= limit) return limit;
        windowStart_ = from;
        matches_ = matchesAt(base + from, byte_);
        windowValid_ = true;
    }
}
