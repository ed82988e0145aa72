// SPDX-License-Identifier: MIT
// byte_scan.cpp - see byte_scan.h.
#include "input/byte_scan.h"

#include <cstring>

#include "hash_kernels.h"  // ZEL_HASH_HAVE_SSE2 and <emmintrin.h>

uint64_t ByteScan::matchesAt(const char *p, char byte) {
#if ZEL_HASH_HAVE_SSE2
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
