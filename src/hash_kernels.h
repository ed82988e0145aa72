// hash_kernels.h - the key hash of hashtab.cpp, found in one pass with the
// key's length.  Private to the module and its tests; not installed.
//
// The hash is h = h * 31 + byte over the key's unsigned bytes, up to its NUL,
// modulo 2^32.  Byte by byte, every step waits for the previous multiply, and
// a separate strlen walks the key once more before that.  The kernels here
// walk the key once, in aligned blocks of B bytes, and find the NUL and the
// hash together:
//
//   - Block sum.  The bytes b0..b(B-1) of a block add up to
//       W = b0 * 31^(B-1) + b1 * 31^(B-2) + ... + b(B-1),
//     so a block without the NUL moves the hash on as h = h * 31^B + W.
//     The sum is computed in lanes that cannot overflow (see each kernel),
//     so it is exact modulo 2^32.
//   - First block.  The block holding the key's first byte may start up to
//     B - 1 bytes before it.  Those bytes are masked to zero for the sum and
//     left out of the NUL search: while h is 0, leading zero bytes add
//     nothing, so the sum is the hash of the key's own bytes.
//   - Last block.  With the NUL at position n, the bytes from n on are
//     masked to zero.  The sum is then exactly 31^(B-n) times the hash of
//     the block's first n bytes; 31 is odd, so it has an inverse modulo
//     2^32, and h = h * 31^n + W * 31^-(B-n).
//
// Bytes before the key's start and after its NUL are read but never change
// the result.
//
// Memory safety.  This is the one place the module reads memory it was not
// handed: the bytes before the key in its first block and after the NUL in
// its last.  The read cannot fault.  Every block is aligned to B, a divisor
// of the page size, so it lies within one page; and every block read holds at
// least one byte of the key (the first holds the key's first byte, each later
// one is read only when the one before had no NUL, so the key goes on into
// it), so that page is mapped and readable.  AddressSanitizer would still
// report bytes outside the key's object, so the kernels are excluded from its
// checks (ZEL_NO_SANITIZE_ADDRESS).  Valgrind accepts aligned loads that are
// partly outside a block (its default --partial-loads-ok=yes) and tracks
// definedness bit by bit: the NUL's own bit in the search mask is defined,
// so the test for a NUL is too, and the undefined bytes after the NUL are
// masked off before they reach the sum.
//
// Three kernels give identical results: a portable kernel of 8-byte words
// for every target; an SSE2 kernel of 16-byte blocks wherever the compiler
// targets SSE2 (every x86-64 build); and an AVX2 kernel of 32-byte blocks,
// built on x86-64 by GCC and Clang and used where the processor has AVX2
// (hashtab.cpp picks it when the program is loaded).  The tests run each of
// them against a byte-at-a-time reference.
#ifndef ZEL_HASH_KERNELS_H
#define ZEL_HASH_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZEL_HASH_HAVE_SSE2 1
#endif

// The AVX2 kernel is built on x86-64 by compilers that can compile one
// function for another instruction set than the rest (GCC and Clang).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZEL_HASH_HAVE_AVX2 1
#endif

// The portable kernel reads each word in the machine's byte order and turns
// it into little-endian order, so the first byte of the key is the lowest.
// (The vector kernels are x86 only, where the order is always little-endian.)
// A target whose byte order is not known does not build, rather than hash
// wrongly.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZEL_HASH_BIG_ENDIAN 0
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define ZEL_HASH_BIG_ENDIAN 1
#elif defined(_WIN32)
#define ZEL_HASH_BIG_ENDIAN 0
#else
#error "hashtab: unknown byte order; define __BYTE_ORDER__ as __ORDER_LITTLE_ENDIAN__ or __ORDER_BIG_ENDIAN__"
#endif

#if defined(__clang__) || defined(__GNUC__)
#define ZEL_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#else
#define ZEL_NO_SANITIZE_ADDRESS
#endif

namespace zel_hash {

// 31^k and 31^-k modulo 2^32 for k = 0..32.
struct PowerTables {
    uint32_t up[33];
    uint32_t down[33];
};

constexpr PowerTables makePowerTables() {
    // Newton's iteration x = x * (2 - 31 * x) doubles the number of correct
    // low bits of 31's inverse each time; 31 itself is right in 3 bits
    // (every odd square is 1 modulo 8), so four steps give all 32.
    uint32_t inverse = 31;
    for (int i = 0; i < 4; ++i) inverse *= 2u - 31u * inverse;
    PowerTables t{};
    t.up[0] = t.down[0] = 1;
    for (int k = 1; k <= 32; ++k) {
        t.up[k] = t.up[k - 1] * 31u;
        t.down[k] = t.down[k - 1] * inverse;
    }
    return t;
}

static constexpr PowerTables kPowers = makePowerTables();
static_assert(kPowers.up[1] * kPowers.down[1] == 1u, "31^-1 is 31's inverse modulo 2^32");

// Index of the lowest set bit of a non-zero word.  Where words are 32 bits
// wide, the two halves are looked at in turn, since a 64-bit count there is
// a call into the compiler's support library.
static inline unsigned lowestSetBit(uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
#if UINTPTR_MAX > 0xFFFFFFFFu
    return static_cast<unsigned>(__builtin_ctzll(bits));
#else
    const auto low = static_cast<uint32_t>(bits);
    return low != 0 ? static_cast<unsigned>(__builtin_ctz(low))
                    : 32 + static_cast<unsigned>(__builtin_ctz(static_cast<uint32_t>(bits >> 32)));
#endif
#else
    unsigned index = 0;
    for (; (bits & 1u) == 0; bits >>= 1) ++index;
    return index;
#endif
}

// ---------------------------------------------------------------------------
// Portable kernel: aligned 8-byte words.

// The block sum of eight bytes held in little-endian order.  Adjacent bytes
// pair up as b * 31 + b' in 16-bit lanes (at most 8160), adjacent pairs as
// p * 31^2 + p' in 32-bit lanes (at most 7849920), and the two halves as
// q * 31^4 + q'.  No lane overflows into the next.
static inline uint32_t wordSum(uint64_t w) {
    constexpr uint64_t kBytes = 0x00FF00FF00FF00FFull, kPairs = 0x0000FFFF0000FFFFull;
    const uint64_t pairs = (w & kBytes) * 31u + ((w >> 8) & kBytes);
    constexpr uint64_t kPow2 = 961;  // 31^2
    const uint64_t quads = (pairs & kPairs) * kPow2 + ((pairs >> 16) & kPairs);
    return static_cast<uint32_t>(quads) * kPowers.up[4] + static_cast<uint32_t>(quads >> 32);
}

// The aligned word at `p`, with its first byte lowest.
// The load goes through a type that may alias anything rather than
// through memcpy, which AddressSanitizer checks even here.
ZEL_NO_SANITIZE_ADDRESS static inline uint64_t loadWord(const unsigned char *p) {
#if defined(__GNUC__) || defined(__clang__)
    typedef uint64_t AliasingWord __attribute__((may_alias));
    uint64_t w = *reinterpret_cast<const AliasingWord *>(p);
#else
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
#endif
#if ZEL_HASH_BIG_ENDIAN
#if defined(__GNUC__) || defined(__clang__)
    w = __builtin_bswap64(w);
#else
    uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, w >>= 8) swapped = swapped << 8 | (w & 0xFF);
    w = swapped;
#endif
#endif
    return w;
}

// The bytes below position n (0..7) of a little-endian word.
static inline uint64_t bytesBelow(unsigned n) { return (uint64_t{1} << (8 * n)) - 1; }

// A word whose lowest set 0x80 bit marks the first zero byte of w, or 0 when
// w has none.  (A borrow may also mark bytes above the first zero byte; they
// are never looked at.)
static inline uint64_t zeroBytes(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    return (w - kOnes) & ~w & kHighs;
}

ZEL_NO_SANITIZE_ADDRESS
static inline uint32_t hashPortable(const char *key) {
    constexpr uintptr_t kBlock = 8;
    const auto offset = static_cast<unsigned>(reinterpret_cast<uintptr_t>(key) & (kBlock - 1));
    const auto *p = reinterpret_cast<const unsigned char *>(key - offset);

    // The first word: the bytes before the key are zero for the sum and
    // non-zero for the NUL search.
    uint64_t w = loadWord(p);
    uint64_t nul = zeroBytes(w | bytesBelow(offset));
    w &= ~bytesBelow(offset);
    uint32_t h = 0;
    while (nul == 0) {
        h = h * kPowers.up[8] + wordSum(w);
        p += kBlock;
        w = loadWord(p);
        nul = zeroBytes(w);
    }
    const unsigned n = lowestSetBit(nul) / 8;
    return h * kPowers.up[n] + wordSum(w & bytesBelow(n)) * kPowers.down[8 - n];
}

// ---------------------------------------------------------------------------
// SSE2 kernel: aligned 16-byte blocks.

#if ZEL_HASH_HAVE_SSE2

// 32 zero bytes, then 64 bytes of 0xFF: the bytes from kRamp + 32 - n are
// 0xFF at positions n and above.
alignas(32) static const unsigned char kRamp[96] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// 16 bytes, 0xFF at positions n (0..16) and above.
static inline __m128i fromPosition(unsigned n) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(kRamp + 32 - n));
}

// The block sum of 16 bytes.  Bytes widen to 16-bit lanes and pair up as
// b * 31 + b' (at most 8160, so they pack back into 16-bit lanes without
// saturating), pairs as p * 31^2 + p' in 32-bit lanes (at most 7849920);
// each of the four lanes then holds the sum of four bytes, and they combine
// as q0 * 31^12 + q1 * 31^8 + q2 * 31^4 + q3 through 32x32-bit multiplies
// whose low halves are the products modulo 2^32.
static inline uint32_t blockSum16(__m128i block) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i byPair = _mm_set1_epi32(0x0001001F);             // 31, 1
    const __m128i byQuad = _mm_set1_epi32(0x00010000 | 31 * 31);  // 961, 1
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(block, zero), byPair);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(block, zero), byPair);
    const __m128i quads = _mm_madd_epi16(_mm_packs_epi32(low, high), byQuad);
    const auto pow = [](int k) { return static_cast<int>(kPowers.up[k]); };
    const __m128i even = _mm_mul_epu32(quads, _mm_set_epi32(0, pow(4), 0, pow(12)));
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(quads, 32), _mm_set_epi32(0, 1, 0, pow(8)));
    const __m128i halves = _mm_add_epi32(even, odd);
    const __m128i sum = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(1, 0, 3, 2)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

ZEL_NO_SANITIZE_ADDRESS
static inline uint32_t hashSse2(const char *key) {
    constexpr uintptr_t kBlock = 16;
    const auto offset = static_cast<unsigned>(reinterpret_cast<uintptr_t>(key) & (kBlock - 1));
    const auto *p = reinterpret_cast<const __m128i *>(key - offset);
    const __m128i zero = _mm_setzero_si128();

    // The first block: the bytes before the key are left out of the NUL
    // search and zeroed for the sum.
    __m128i block = _mm_load_si128(p);
    unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero))) >>
                   offset << offset;
    block = _mm_and_si128(block, fromPosition(offset));
    uint32_t h = 0;
    while (nul == 0) {
        h = h * kPowers.up[16] + blockSum16(block);
        block = _mm_load_si128(++p);
        nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
    }
    const unsigned n = lowestSetBit(nul);
    block = _mm_andnot_si128(fromPosition(n), block);
    return h * kPowers.up[n] + blockSum16(block) * kPowers.down[16 - n];
}

#endif  // ZEL_HASH_HAVE_SSE2

// ---------------------------------------------------------------------------
// AVX2 kernel: aligned 32-byte blocks, for x86-64 processors that have AVX2.
// Compiled for AVX2 whatever the build targets; the module calls it only
// where the processor has it (see hashtab.cpp).

#if ZEL_HASH_HAVE_AVX2

#define ZEL_TARGET_AVX2 __attribute__((target("avx2")))

// 32 bytes, 0xFF at positions n (0..32) and above.
ZEL_TARGET_AVX2 static inline __m256i fromPosition32(unsigned n) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kRamp + 32 - n));
}

// The block sum of 32 bytes.  Pairs b * 31 + b' come from one unsigned by
// signed byte multiply-add (at most 8160, no saturation), quads p * 31^2 + p'
// from a 16-bit multiply-add (at most 7849920), and the eight quads are
// weighted 31^28, 31^24, ..., 1 by 32-bit multiplies modulo 2^32 and added.
ZEL_TARGET_AVX2 static inline uint32_t blockSum32(__m256i block) {
    const __m256i pairs = _mm256_maddubs_epi16(block, _mm256_set1_epi16(0x011F));  // 31, 1
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010000 | 31 * 31));
    const auto pow = [](int k) { return static_cast<int>(kPowers.up[k]); };
    const __m256i weighted = _mm256_mullo_epi32(
        quads, _mm256_set_epi32(1, pow(4), pow(8), pow(12), pow(16), pow(20), pow(24), pow(28)));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(weighted),
                                _mm256_extracti128_si256(weighted, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

// The steps of hashSse2 on 32-byte blocks.  They are written out again, not
// shared through a template: GCC and Clang refuse to inline AVX2 code into
// a template body that is itself compiled for the baseline.
ZEL_NO_SANITIZE_ADDRESS ZEL_TARGET_AVX2
static inline uint32_t hashAvx2(const char *key) {
    constexpr uintptr_t kBlock = 32;
    const auto offset = static_cast<unsigned>(reinterpret_cast<uintptr_t>(key) & (kBlock - 1));
    const auto *p = reinterpret_cast<const __m256i *>(key - offset);
    const __m256i zero = _mm256_setzero_si256();

    // The first block, as in hashSse2.
    __m256i block = _mm256_load_si256(p);
    unsigned nul = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, zero))) >>
                   offset << offset;
    block = _mm256_and_si256(block, fromPosition32(offset));
    uint32_t h = 0;
    while (nul == 0) {
        h = h * kPowers.up[32] + blockSum32(block);
        block = _mm256_load_si256(++p);
        nul = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, zero)));
    }
    const unsigned n = lowestSetBit(nul);
    block = _mm256_andnot_si256(fromPosition32(n), block);
    return h * kPowers.up[n] + blockSum32(block) * kPowers.down[32 - n];
}

#endif  // ZEL_HASH_HAVE_AVX2

}  // namespace zel_hash

#endif  // ZEL_HASH_KERNELS_H
