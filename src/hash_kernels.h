// SPDX-License-Identifier: MIT
// hash_kernels.h - the key hash of hashtab.cpp, found in one pass with the
// key's length, and the one policy of which kernel runs.  Included by the
// module (src/hashtab.cpp), by internstat (tools/key/key_hash.cpp), which
// hashes lines itself with the same kernels, and by the tests; not
// installed.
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
// it), so that page is mapped and readable.  The sanitizers would still
// report those bytes, though none of them changes the result:
// AddressSanitizer because they lie outside the key's object,
// MemorySanitizer because the NUL search compares the uninitialised bytes
// after the NUL, ThreadSanitizer when another thread writes the object
// beside the key.  So the kernels are excluded from their checks
// (ZEL_READS_AROUND_KEY).
//
// Valgrind's memcheck cannot be told to look away, so the kernels give it
// nothing to report, under its default options:
//   - Each load is one aligned load that holds a byte of the key, which
//     --partial-loads-ok=yes accepts though the rest of it may lie outside
//     the key's heap block.  That is why the portable kernel reads 4-byte
//     words on 32-bit targets: an 8-byte word is two loads there, and the
//     second may lie wholly past the block.
//   - memcheck tracks definedness bit by bit, and the bytes around the key
//     may be undefined.  The bytes before the key are set to non-zero for
//     the NUL search and to zero for the sum, by an OR and an AND with
//     defined bits, which make them defined.  After the NUL, the search's
//     result is undefined above the NUL's own mark, which is defined and
//     set: memcheck's --expensive-definedness-checks=auto decides a test
//     of such a word against zero exactly, as one defined set bit decides
//     it.  The NUL's position then comes from operations that memcheck
//     tracks exactly: count-trailing-zeros in the vector kernels, ORs of
//     the marks shifted upward in the portable one; never from a product,
//     which it takes as undefined from its factors' lowest undefined bit
//     up.  The bytes from the NUL on are cleared by an AND before they
//     reach the sum.
// So valgrind 3.19 behaves; the matrix's valgrind step runs the suite under
// memcheck on every kernel, and on 32-bit x86.  valgrind's race detectors,
// helgrind and DRD, cannot be told to look away either, and see the bytes
// around the key that another thread writes: under them the module hashes
// with a kernel that reads only the key's bytes (underHelgrindOrDrd below).
//
// Three kernels give identical results: a portable kernel of 8-byte words
// (4-byte words on 32-bit targets) for every target; an SSE2 kernel of
// 16-byte blocks; and an AVX2 kernel of 32-byte blocks.  A fourth, byte by
// byte, serves valgrind's race detectors (hashKeyBytes).  The tests run
// each of them against a byte-at-a-time reference.  Their names,
// hashPortable, hashSse2 and hashAvx2, are kernel_functions in
// cmake/module_facts.sh, by which the checks find them in the objects'
// symbols: a rename must follow there, or the suite's Kernels tests fail.
//
// Which kernel runs.  This header decides it, for the module and for every
// program that hashes with these kernels itself (zel_hash::chosenKernel):
//
//   platform                                   kernel          chosen
//   x86-64 ELF with glibc or FreeBSD,          AVX2 if the     when the program is
//     GCC or Clang                             CPU has it,     loaded (a local
//                                              else SSE2       indirect function)
//   any build that targets AVX2 (__AVX2__:     AVX2            at compile time
//     -march=x86-64-v3, -mavx2, /arch:AVX2)
//   other x86-64 (Windows, macOS, musl,        SSE2            at compile time
//     other loaders, MSVC, clang-cl), builds
//     under ThreadSanitizer, MemorySanitizer
//     or DataFlowSanitizer, and 32-bit x86
//     built for SSE2
//   everything else, x86-64 built without      portable        at compile time
//     SSE2 included (-mno-sse2, -mno-sse,
//     -mgeneral-regs-only)
//
// A load-time choice needs a loader that applies IRELATIVE relocations to a
// resolver it calls once, which glibc's and FreeBSD's do, in shared and in
// static programs alike; musl's, macOS's and Windows' loaders do not, so
// there the build decides, with no state; a call there tests only whether
// helgrind or DRD runs the program (underHelgrindOrDrd, below).  A build
// that already targets AVX2 has nothing left to choose.
//
// The resolvers run before anything else in the program is set up: in a
// static program even before thread-local storage, where the stack
// protector keeps its canary.  So they and the processor test they call
// (zel_hash::cpuHasAvx2) are compiled with no stack protector, no
// sanitizer, no profiling hook, and read the processor's features with
// CPUID and XGETBV themselves, calling nothing.  ThreadSanitizer and
// MemorySanitizer still instrument a function they are told to leave alone
// (its entry, or its arguments' shadow), so under them, and under
// DataFlowSanitizer, the build makes the compile-time choice instead; the
// results are the same.
//
// ZEL_HASHTAB_KERNEL, the one setting (CMake: -DHASHTAB_KERNEL=, the value
// in lower case), overrides the table: ZEL_HASHTAB_KERNEL_AUTO, the
// default, follows it; ZEL_HASHTAB_KERNEL_PORTABLE, _SSE2 and _AVX2 fix
// that kernel at compile time (their numbers, below, are their places in
// kernel_values of cmake/module_facts.sh, to which a test holds them), for a
// loader that does not apply IRELATIVE relocations although the headers
// are glibc's (an object built with glibc's headers and linked into a musl
// program), and for the tests, which run each kernel through the module.
// A kernel the target cannot build is an error: SSE2 needs x86 with SSE2,
// AVX2 a build that targets AVX2.  So is any other value, a misspelt name
// included.
//
// The macros below are always defined, as 0 or 1, so that builds with
// -Wundef stay clean:
//   ZEL_HASH_HAVE_SSE2     the SSE2 kernel is compiled;
//   ZEL_HASH_HAVE_AVX2     the AVX2 kernel is compiled;
//   ZEL_HASH_AVX2_TARGETED the whole build targets AVX2, so the AVX2 kernel
//                          needs no function attribute;
//   ZEL_HASH_CAN_TEST_AVX2 zel_hash::cpuHasAvx2 is defined;
//   ZEL_HASH_CHOOSE_AT_LOAD  the choice between AVX2 and SSE2 is made when
//                          the program is loaded (zel_hash::forThisProcessor);
//   ZEL_HASH_FIXED_KERNEL  otherwise, the kernel the build uses.
#ifndef ZEL_HASH_KERNELS_H
#define ZEL_HASH_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
#define ZEL_HASH_GNU 1
#else
#define ZEL_HASH_GNU 0
#endif

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ZEL_HASH_HAVE_SSE2 1
#else
#define ZEL_HASH_HAVE_SSE2 0
#endif

// The AVX2 kernel is compiled where the build targets AVX2, and on x86-64
// by GCC and Clang, which can compile single functions for AVX2
// (target("avx2")) and test the processor with inline assembly.  In MSVC
// mode clang's <immintrin.h> declares the AVX2 intrinsics only for builds
// that target AVX2, so clang-cl needs __AVX2__.  An x86-64 build without
// SSE2 (-mno-sse2, -mno-sse, -mgeneral-regs-only: firmware and kernel-style
// code) gets neither vector kernel: the AVX2 kernel shares the SSE2 one's
// masks, and the load-time choice is between the two.
#if defined(__AVX2__)
#define ZEL_HASH_AVX2_TARGETED 1
#else
#define ZEL_HASH_AVX2_TARGETED 0
#endif
#if ZEL_HASH_GNU && defined(__x86_64__) && !defined(_MSC_VER) && ZEL_HASH_HAVE_SSE2
#define ZEL_HASH_CAN_TEST_AVX2 1
#else
#define ZEL_HASH_CAN_TEST_AVX2 0
#endif
#if ZEL_HASH_AVX2_TARGETED || ZEL_HASH_CAN_TEST_AVX2
#include <immintrin.h>
#define ZEL_HASH_HAVE_AVX2 1
#else
#define ZEL_HASH_HAVE_AVX2 0
#endif

// The values of ZEL_HASHTAB_KERNEL (see the top of this file).
#define ZEL_HASHTAB_KERNEL_AUTO 0
#define ZEL_HASHTAB_KERNEL_PORTABLE 1
#define ZEL_HASHTAB_KERNEL_SSE2 2
#define ZEL_HASHTAB_KERNEL_AVX2 3
#if !defined(ZEL_HASHTAB_KERNEL)
#define ZEL_HASHTAB_KERNEL ZEL_HASHTAB_KERNEL_AUTO
#endif

// #if reads a name that is not a macro as 0, ZEL_HASHTAB_KERNEL_AUTO, so a
// misspelt setting (ZEL_HASHTAB_KERNEL_SSE3, ZEL_HASHTAB_KERNEL_sse2)
// would quietly mean automatic.  The setting's expansion is pasted onto
// ZEL_HASH_KNOWN_KERNEL_ instead: only the four numbers, which the valid
// names expand to, make a defined name.  (The outer macro expands the
// setting before the inner one pastes it.)
#define ZEL_HASH_KNOWN_KERNEL_0 1
#define ZEL_HASH_KNOWN_KERNEL_1 1
#define ZEL_HASH_KNOWN_KERNEL_2 1
#define ZEL_HASH_KNOWN_KERNEL_3 1
#define ZEL_HASH_PASTE(a, b) a##b
#define ZEL_HASH_EXPAND_AND_PASTE(a, b) ZEL_HASH_PASTE(a, b)
#if !ZEL_HASH_EXPAND_AND_PASTE(ZEL_HASH_KNOWN_KERNEL_, ZEL_HASHTAB_KERNEL)
#error "hashtab: ZEL_HASHTAB_KERNEL must be ZEL_HASHTAB_KERNEL_AUTO, ZEL_HASHTAB_KERNEL_PORTABLE, ZEL_HASHTAB_KERNEL_SSE2 or ZEL_HASHTAB_KERNEL_AVX2 (or 0, 1, 2, 3)"
#endif
#undef ZEL_HASH_EXPAND_AND_PASTE
#undef ZEL_HASH_PASTE
#undef ZEL_HASH_KNOWN_KERNEL_0
#undef ZEL_HASH_KNOWN_KERNEL_1
#undef ZEL_HASH_KNOWN_KERNEL_2
#undef ZEL_HASH_KNOWN_KERNEL_3

// The sanitizers that instrument even a function excluded from them, and
// DataFlowSanitizer, which renames the indirect functions' uses but not
// their definitions.  Clang tells through __has_feature, GCC through
// __SANITIZE_THREAD__.
#if defined(__has_feature)
#define ZEL_HASH_HAS_FEATURE(feature) __has_feature(feature)
#else
#define ZEL_HASH_HAS_FEATURE(feature) 0
#endif
#if defined(__SANITIZE_THREAD__) || ZEL_HASH_HAS_FEATURE(thread_sanitizer) || \
    ZEL_HASH_HAS_FEATURE(memory_sanitizer) || ZEL_HASH_HAS_FEATURE(dataflow_sanitizer)
#define ZEL_HASH_INSTRUMENTS_RESOLVERS 1
#else
#define ZEL_HASH_INSTRUMENTS_RESOLVERS 0
#endif

// <cstdint> has brought in the C library's own headers, so __GLIBC__ is
// known here.
#if ZEL_HASHTAB_KERNEL == ZEL_HASHTAB_KERNEL_AUTO && ZEL_HASH_CAN_TEST_AVX2 && \
    !ZEL_HASH_AVX2_TARGETED && !ZEL_HASH_INSTRUMENTS_RESOLVERS && defined(__ELF__) && \
    (defined(__GLIBC__) || defined(__FreeBSD__))
#define ZEL_HASH_CHOOSE_AT_LOAD 1
#else
#define ZEL_HASH_CHOOSE_AT_LOAD 0
#endif

#if ZEL_HASHTAB_KERNEL == ZEL_HASHTAB_KERNEL_PORTABLE
#define ZEL_HASH_FIXED_KERNEL zel_hash::hashPortable
#elif ZEL_HASHTAB_KERNEL == ZEL_HASHTAB_KERNEL_SSE2
#if !ZEL_HASH_HAVE_SSE2
#error "hashtab: ZEL_HASHTAB_KERNEL_SSE2 needs an x86 target with SSE2"
#endif
#define ZEL_HASH_FIXED_KERNEL zel_hash::hashSse2
#elif ZEL_HASHTAB_KERNEL == ZEL_HASHTAB_KERNEL_AVX2
#if !ZEL_HASH_AVX2_TARGETED
#error "hashtab: ZEL_HASHTAB_KERNEL_AVX2 needs a build for AVX2 (-mavx2, -march=x86-64-v3, /arch:AVX2)"
#endif
#define ZEL_HASH_FIXED_KERNEL zel_hash::hashAvx2
#elif ZEL_HASH_AVX2_TARGETED
#define ZEL_HASH_FIXED_KERNEL zel_hash::hashAvx2
#elif ZEL_HASH_HAVE_SSE2
#define ZEL_HASH_FIXED_KERNEL zel_hash::hashSse2
#else
#define ZEL_HASH_FIXED_KERNEL zel_hash::hashPortable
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

// The kernels' exclusion from the sanitizers (see Memory safety above).
// GCC has no MemorySanitizer and warns at its name.
#if defined(__clang__)
#define ZEL_READS_AROUND_KEY __attribute__((no_sanitize("address", "memory", "thread")))
#elif ZEL_HASH_GNU
#define ZEL_READS_AROUND_KEY __attribute__((no_sanitize("address", "thread")))
#else
#define ZEL_READS_AROUND_KEY
#endif

#if defined(_MSC_VER) && !defined(__clang__) && ZEL_HASH_HAVE_SSE2
#include <intrin.h>
#endif

namespace zel_hash {

// A hash kernel: the hash of the key up to its NUL.
using Kernel = uint32_t (*)(const char *key);

// 31^k and 31^-k modulo 2^32 for k = 0..32.
struct PowerTables {
    uint32_t up[33];
    uint32_t down[33];
};

// 31^k modulo 2^32.
constexpr uint32_t powerOf31(int k) { return k == 0 ? 1u : 31u * powerOf31(k - 1); }

// Newton's iteration x = x * (2 - 31 * x) doubles the number of correct low
// bits of 31's inverse each time; 31 itself is right in 3 bits (every odd
// square is 1 modulo 8), so four steps give all 32.
constexpr uint32_t newtonStep(uint32_t x) { return x * (2u - 31u * x); }
constexpr uint32_t kInverseOf31 = newtonStep(newtonStep(newtonStep(newtonStep(31u))));

// 31^-k modulo 2^32.
constexpr uint32_t powerOfInverse(int k) {
    return k == 0 ? 1u : kInverseOf31 * powerOfInverse(k - 1);
}

// The tables are written as lists of constant calls, which C++11 allows,
// rather than filled by a loop, which needs C++14.
#define ZEL_HASH_FOUR_POWERS(power, k) power(k), power((k) + 1), power((k) + 2), power((k) + 3)
#define ZEL_HASH_POWERS(power)                                                             \
    {ZEL_HASH_FOUR_POWERS(power, 0),  ZEL_HASH_FOUR_POWERS(power, 4),                       \
     ZEL_HASH_FOUR_POWERS(power, 8),  ZEL_HASH_FOUR_POWERS(power, 12),                      \
     ZEL_HASH_FOUR_POWERS(power, 16), ZEL_HASH_FOUR_POWERS(power, 20),                      \
     ZEL_HASH_FOUR_POWERS(power, 24), ZEL_HASH_FOUR_POWERS(power, 28), power(32)}
static constexpr PowerTables kPowers = {ZEL_HASH_POWERS(powerOf31), ZEL_HASH_POWERS(powerOfInverse)};
#undef ZEL_HASH_POWERS
#undef ZEL_HASH_FOUR_POWERS
static_assert(kPowers.up[1] * kPowers.down[1] == 1u, "31^-1 is 31's inverse modulo 2^32");

// Index of the lowest set bit of a non-zero 32-bit mask, for the vector
// kernels' NUL masks: one instruction on every x86 compiler.
static inline unsigned lowestSetBit(uint32_t bits) {
#if ZEL_HASH_GNU
    return static_cast<unsigned>(__builtin_ctz(bits));
#elif defined(_MSC_VER) && ZEL_HASH_HAVE_SSE2
    unsigned long index;
    _BitScanForward(&index, bits);
    return static_cast<unsigned>(index);
#else
    unsigned index = 0;
    for (; (bits & 1u) == 0; bits >>= 1) ++index;
    return index;
#endif
}

// ---------------------------------------------------------------------------
// Portable kernel: aligned words of 8 bytes, or of 4 on 32-bit targets.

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

// The block sum of four bytes held in little-endian order: pairs as above,
// then p * 31^2 + p'.
static inline uint32_t wordSum(uint32_t w) {
    constexpr uint32_t kBytes = 0x00FF00FFu;
    const uint32_t pairs = (w & kBytes) * 31u + ((w >> 8) & kBytes);
    return (pairs & 0xFFFFu) * 961u + (pairs >> 16);
}

// A word as loaded from memory, turned so that its first byte is lowest.
static inline uint64_t littleEndianWord(uint64_t w) {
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
static inline uint32_t littleEndianWord(uint32_t w) {
#if ZEL_HASH_BIG_ENDIAN
#if defined(__GNUC__) || defined(__clang__)
    w = __builtin_bswap32(w);
#else
    w = w >> 24 | (w >> 8 & 0xFF00u) | (w << 8 & 0xFF0000u) | w << 24;
#endif
#endif
    return w;
}

// The aligned word at `p`, with its first byte lowest.
// The load goes through a type that may alias anything rather than
// through memcpy, which AddressSanitizer checks even here.
template <typename Word>
ZEL_READS_AROUND_KEY static inline Word loadWord(const unsigned char *p) {
#if defined(__GNUC__) || defined(__clang__)
    typedef Word AliasingWord __attribute__((may_alias));
    Word w = *reinterpret_cast<const AliasingWord *>(p);
#else
    Word w;
    std::memcpy(&w, p, sizeof w);
#endif
    return littleEndianWord(w);
}

// The bytes below position n (0..7) of a little-endian word.
static inline uint64_t bytesBelow(unsigned n) { return (uint64_t{1} << (8 * n)) - 1; }

// The same for a word of either size, n below its size.
template <typename Word>
static inline Word lowBytes(unsigned n) {
    return static_cast<Word>((Word{1} << (8 * n)) - 1);
}

// The byte 0x01, or 0x80, in every byte of a word.
template <typename Word>
static constexpr Word onesInEveryByte() {
    return static_cast<Word>(~Word{0} / 0xFF);
}
template <typename Word>
static constexpr Word highsInEveryByte() {
    return static_cast<Word>(onesInEveryByte<Word>() << 7);
}

// A word whose lowest set 0x80 bit marks the first zero byte of w, or 0 when
// w has none.  (A borrow may also mark bytes above the first zero byte; the
// kernel never tells them apart from it.)
template <typename Word>
static inline Word zeroBytes(Word w) {
    return static_cast<Word>((w - onesInEveryByte<Word>()) & ~w & highsInEveryByte<Word>());
}

// From a non-zero zeroBytes result, 0x01 in the first marked byte and in
// every byte above it, 0 below.  Each step ORs in the marks of the bytes
// 1, 2, 4 places lower, so every byte from the first marked one on is
// marked.  An OR rather than the one multiply that would do the same, for
// valgrind's memcheck (see Memory safety above): the bytes above the NUL
// may be undefined to it, and an OR with a defined 1 is defined, so the
// result is defined in every bit; a product is not, above the lowest
// undefined bit of its factors.  No count-trailing-zeros instruction is
// needed either, which many targets lack (there the compiler would call
// its support library).
template <typename Word>
static inline Word fromFirstMarkedByte(Word marks) {
    for (unsigned shift = 8; shift < 8 * sizeof(Word); shift *= 2)
        marks = static_cast<Word>(marks | marks << shift);
    return static_cast<Word>(marks >> 7);
}

// The number of bytes set to 0x01 in a word whose bytes are 0x01 or 0: the
// multiply adds them all into the top byte.
template <typename Word>
static inline unsigned countOfOnes(Word ones) {
    return static_cast<unsigned>(static_cast<Word>(ones * onesInEveryByte<Word>()) >>
                                 (8 * (sizeof(Word) - 1)));
}

// The portable kernel on aligned words of type Word.  After the last
// word's zero bytes are found, `fromNul` holds 0x01 in the NUL's byte and
// above; they number kBlock - n, and their complement spread to 0xFF masks
// the key's own bytes of that word.
template <typename Word>
ZEL_READS_AROUND_KEY static inline uint32_t hashWords(const char *key) {
    constexpr uintptr_t kBlock = sizeof(Word);
    const auto offset = static_cast<unsigned>(reinterpret_cast<uintptr_t>(key) & (kBlock - 1));
    const auto *p = reinterpret_cast<const unsigned char *>(key - offset);

    // The first word: the bytes before the key are zero for the sum and
    // non-zero for the NUL search.
    Word w = loadWord<Word>(p);
    Word nul = zeroBytes<Word>(w | lowBytes<Word>(offset));
    w &= static_cast<Word>(~lowBytes<Word>(offset));
    uint32_t h = 0;
    while (nul == 0) {
        h = h * kPowers.up[kBlock] + wordSum(w);
        p += kBlock;
        w = loadWord<Word>(p);
        nul = zeroBytes<Word>(w);
    }
    const Word fromNul = fromFirstMarkedByte<Word>(nul);
    const unsigned tail = countOfOnes<Word>(fromNul);  // kBlock - n
    const auto keyBytes = static_cast<Word>(~(fromNul * 0xFFu));
    return h * kPowers.up[kBlock - tail] +
           wordSum(static_cast<Word>(w & keyBytes)) * kPowers.down[tail];
}

// The portable kernel's word.  8 bytes where a pointer has 8, so a load of
// a word is one load.  4 bytes on 32-bit targets: there a word of 8 would
// be loaded in two halves, the second of which can lie wholly past the
// key's heap block when the NUL is in the first (memcheck reports that
// read as invalid, though it cannot fault), and each 8-byte operation takes
// two or three instructions.
#if UINTPTR_MAX > 0xFFFFFFFFu
using PortableWord = uint64_t;
#else
using PortableWord = uint32_t;
#endif

ZEL_READS_AROUND_KEY
static inline uint32_t hashPortable(const char *key) { return hashWords<PortableWord>(key); }

// ---------------------------------------------------------------------------
// Key-bytes kernel: byte by byte, reading the key's bytes and its NUL and
// nothing else.  The module hashes with it only where valgrind's race
// detectors watch the program (see underHelgrindOrDrd below), which cannot
// be told, as ThreadSanitizer is, that the other kernels' reads around the
// key change no result.
static inline uint32_t hashKeyBytes(const char *key) {
    uint32_t h = 0;
    for (const auto *p = reinterpret_cast<const unsigned char *>(key); *p != 0; ++p)
        h = h * 31u + *p;
    return h;
}

// ---------------------------------------------------------------------------
// SSE2 kernel: aligned 16-byte blocks, up to four a step.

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

// SSE2 has no byte multiply-add and no 32-bit multiply of four lanes, so
// the block sum is built from what it has.  Bytes pair up as b * 31 + b' in
// 16-bit lanes with shifts alone (the earlier byte is the low half of its
// lane; at most 8160).  Pair j of a block (bytes 2j and 2j + 1) counts
// 31^(14 - 2j) times: a 32-bit weight w, split as w = high * 2^16 + low
// modulo 2^32 with both halves signed 16-bit.  One 16-bit multiply-add with
// the low halves and one with the high halves, the second shifted up by 16,
// give four 32-bit lanes that add up to the block sum modulo 2^32.  The
// multiply-adds and the adds wrap and never saturate, so every step is exact
// modulo 2^32.  A block followed by m more blocks of the same run counts
// 31^(16m) times more: other weights, the same instructions.  So a run of up
// to four blocks costs one horizontal sum and one multiply of h.

// The signed 16-bit halves of a weight, w = high * 2^16 + low modulo 2^32.
constexpr int weightLow(uint32_t w) {
    return (w & 0xFFFFu) >= 0x8000u ? static_cast<int>(w & 0xFFFFu) - 0x10000
                                    : static_cast<int>(w & 0xFFFFu);
}
constexpr int weightHigh(uint32_t w) {
    return weightLow((w - static_cast<uint32_t>(weightLow(w))) >> 16);
}
static_assert(static_cast<uint32_t>(weightHigh(powerOf31(29))) * 0x10000u +
                      static_cast<uint32_t>(weightLow(powerOf31(29))) ==
                  powerOf31(29),
              "a weight is its high half times 2^16 plus its low half");

// The halves of 31^Power, as constants in every build (enumerators).
template <int Power>
struct SplitPower {
    enum : int { kLow = weightLow(powerOf31(Power)), kHigh = weightHigh(powerOf31(Power)) };
};

// One half of the weights 31^(Later + 14 - 2j) of pairs j = 0..7, pair 0 in
// the lowest lane.
#define ZEL_HASH_PAIR_WEIGHT(k) \
    static_cast<short>(High ? SplitPower<Later + (k)>::kHigh : SplitPower<Later + (k)>::kLow)
template <int Later, bool High>
static inline __m128i pairWeights() {
    return _mm_set_epi16(ZEL_HASH_PAIR_WEIGHT(0), ZEL_HASH_PAIR_WEIGHT(2), ZEL_HASH_PAIR_WEIGHT(4),
                         ZEL_HASH_PAIR_WEIGHT(6), ZEL_HASH_PAIR_WEIGHT(8), ZEL_HASH_PAIR_WEIGHT(10),
                         ZEL_HASH_PAIR_WEIGHT(12), ZEL_HASH_PAIR_WEIGHT(14));
}
#undef ZEL_HASH_PAIR_WEIGHT

// A run of blocks being summed: the lanes of the low and the high halves.
struct BlockLanes {
    __m128i low, high;
};

// Adds `block`, followed by Later / 16 more blocks of its run, to `lanes`.
template <int Later>
static inline void addBlock(BlockLanes &lanes, __m128i block) {
    const __m128i earlier = _mm_and_si128(block, _mm_set1_epi16(0x00FF));
    const __m128i pairs =
        _mm_add_epi16(_mm_sub_epi16(_mm_slli_epi16(earlier, 5), earlier), _mm_srli_epi16(block, 8));
    lanes.low = _mm_add_epi32(lanes.low, _mm_madd_epi16(pairs, pairWeights<Later, false>()));
    lanes.high = _mm_add_epi32(lanes.high, _mm_madd_epi16(pairs, pairWeights<Later, true>()));
}

// The block sum of a run: its lanes added up, modulo 2^32.
static inline uint32_t runSum(const BlockLanes &lanes) {
    __m128i sum = _mm_add_epi32(lanes.low, _mm_slli_epi32(lanes.high, 16));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

// The block sum of 16 bytes.
static inline uint32_t blockSum16(__m128i block) {
    BlockLanes lanes = {_mm_setzero_si128(), _mm_setzero_si128()};
    addBlock<0>(lanes, block);
    return runSum(lanes);
}

// The NUL mask of a 16-byte block: bit i is set where byte i is 0.
static inline unsigned nulMask16(__m128i block) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())));
}

// Blocks of 16 bytes, up to four a step.  The block in hand has no NUL; the
// step reads the next three one at a time, each only when the one before
// had no NUL (as Memory safety above requires), and sums the run up to the
// first that has one.  A long key so costs one horizontal sum and one
// multiply of h per 64 bytes: SSE2 needs about twice AVX2's instructions per
// byte, and fewer, longer steps keep more of them in flight.
ZEL_READS_AROUND_KEY
static inline uint32_t hashSse2(const char *key) {
    constexpr uintptr_t kBlock = 16;
    const auto offset = static_cast<unsigned>(reinterpret_cast<uintptr_t>(key) & (kBlock - 1));
    const auto *p = reinterpret_cast<const __m128i *>(key - offset);

    // The first block: the bytes before the key are left out of the NUL
    // search and zeroed for the sum.
    __m128i block = _mm_load_si128(p);
    unsigned nul = nulMask16(block) >> offset << offset;
    block = _mm_and_si128(block, fromPosition(offset));
    uint32_t h = 0;
    while (nul == 0) {
        BlockLanes lanes = {_mm_setzero_si128(), _mm_setzero_si128()};
        const __m128i second = _mm_load_si128(p + 1);
        if ((nul = nulMask16(second)) != 0) {
            addBlock<0>(lanes, block);
            h = h * kPowers.up[16] + runSum(lanes);
            block = second;
            break;
        }
        const __m128i third = _mm_load_si128(p + 2);
        if ((nul = nulMask16(third)) != 0) {
            addBlock<16>(lanes, block);
            addBlock<0>(lanes, second);
            h = h * kPowers.up[32] + runSum(lanes);
            block = third;
            break;
        }
        const __m128i fourth = _mm_load_si128(p + 3);
        if ((nul = nulMask16(fourth)) != 0) {
            addBlock<32>(lanes, block);
            addBlock<16>(lanes, second);
            addBlock<0>(lanes, third);
            h = h * (kPowers.up[32] * kPowers.up[16]) + runSum(lanes);
            block = fourth;
            break;
        }
        addBlock<48>(lanes, block);
        addBlock<32>(lanes, second);
        addBlock<16>(lanes, third);
        addBlock<0>(lanes, fourth);
        h = h * (kPowers.up[32] * kPowers.up[32]) + runSum(lanes);
        p += 4;
        block = _mm_load_si128(p);
        nul = nulMask16(block);
    }
    const unsigned n = lowestSetBit(nul);
    block = _mm_andnot_si128(fromPosition(n), block);
    return h * kPowers.up[n] + blockSum16(block) * kPowers.down[16 - n];
}

#endif  // ZEL_HASH_HAVE_SSE2

// ---------------------------------------------------------------------------
// AVX2 kernel: aligned 32-byte blocks, for x86-64 processors that have AVX2.
// Compiled for AVX2 whatever the build targets; unless the whole build
// targets AVX2, it runs only where the processor was found to have it (see
// the table at the top).

#if ZEL_HASH_HAVE_AVX2

#if ZEL_HASH_AVX2_TARGETED
#define ZEL_TARGET_AVX2
#else
#define ZEL_TARGET_AVX2 __attribute__((target("avx2")))
#endif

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

// The first and the last block as in hashSse2, on 32-byte blocks, one a
// step: AVX2's byte multiply-add leaves each step little to do.  They are
// written out again, not shared through a template: GCC and Clang refuse to
// inline AVX2 code into a template body that is itself compiled for the
// baseline.
ZEL_READS_AROUND_KEY ZEL_TARGET_AVX2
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

#if ZEL_HASH_CAN_TEST_AVX2

// What a function that runs before the program is set up must be compiled
// without (see "Which kernel runs" above): the stack protector's check,
// whose canary a static program has not stored yet; the sanitizers that
// honour an exclusion; the calls of -pg and -finstrument-functions; and
// the counters of --coverage.
// GCC before 11 and Clang before 11 (stack protector), 13 (profiling) lack
// the newer two attributes.
#if defined(__has_attribute) && __has_attribute(no_stack_protector)
#define ZEL_HASH_NO_STACK_PROTECTOR __attribute__((no_stack_protector))
#else
#define ZEL_HASH_NO_STACK_PROTECTOR
#endif
#if defined(__has_attribute) && __has_attribute(no_profile_instrument_function)
#define ZEL_HASH_NO_PROFILE __attribute__((no_profile_instrument_function))
#else
#define ZEL_HASH_NO_PROFILE
#endif
#define ZEL_HASH_RUNS_AT_LOAD                                                              \
    ZEL_HASH_NO_STACK_PROTECTOR ZEL_HASH_NO_PROFILE                                        \
    __attribute__((no_sanitize("address", "undefined"), no_instrument_function))

// CPUID's registers for `leaf` and sub-leaf 0.
struct CpuidRegisters {
    unsigned eax, ebx, ecx, edx;
};
ZEL_HASH_RUNS_AT_LOAD static inline CpuidRegisters cpuid(unsigned leaf) {
    CpuidRegisters r;
    __asm__("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(0u));
    return r;
}

// Whether this processor runs AVX2 code: CPUID leaf 7 says it has AVX2
// (EBX bit 5), and the operating system saves the YMM registers' upper
// halves on a switch of threads (CPUID leaf 1: OSXSAVE, ECX bit 27, and
// AVX, bit 28; then XGETBV's XCR0 has the SSE and the AVX state, bits 1
// and 2).
ZEL_HASH_RUNS_AT_LOAD static inline bool cpuHasAvx2() {
    if (cpuid(0).eax < 7) return false;
    constexpr unsigned kOsxsaveAndAvx = 3u << 27, kSseAndAvxState = 3u << 1, kAvx2 = 1u << 5;
    if ((cpuid(1).ecx & kOsxsaveAndAvx) != kOsxsaveAndAvx) return false;
    unsigned xcr0, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0u));
    if ((xcr0 & kSseAndAvxState) != kSseAndAvxState) return false;
    return (cpuid(7).ebx & kAvx2) != 0;
}

#endif  // ZEL_HASH_CAN_TEST_AVX2

// Whether valgrind's helgrind or DRD runs the program.  Both report the
// other kernels' reads of the bytes around a key as races with whatever
// another thread writes there, and neither can be told to ignore a
// function's reads (helgrind has no such request; a suppression matches
// only the stack of the access seen second, which is the writer's when the
// write comes after the read).  So under them the module hashes with
// hashKeyBytes; under memcheck, and natively, with the kernels chosen as
// above.
//
// The test is a valgrind client request: a fixed sequence of instructions
// that does nothing on a processor, leaving the default result (1) in EDX
// or RDX, and that valgrind replaces by a call of the running tool with the
// arguments at EAX or RAX.  The request is helgrind's "clean the memory of
// 0 bytes", which DRD serves too: both set the result to 0, memcheck and
// the other tools leave it.  The instructions are those of valgrind.h,
// carried here so that a build need not have valgrind's headers, for the
// targets on which the matrix runs valgrind: x86-64 and 32-bit x86, Linux
// and FreeBSD.  Elsewhere the test is false and compiled out.  Natively it
// costs four rotates of a scratch register, an exchange of EBX with
// itself, a load of the arguments' address and a branch; it reads and
// writes no other memory and calls nothing, so the resolvers may make it.
#if ZEL_HASH_GNU && (defined(__linux__) || defined(__FreeBSD__)) && \
    ((defined(__x86_64__) && defined(__LP64__)) || defined(__i386__))
#define ZEL_HASH_ASKS_VALGRIND 1
#else
#define ZEL_HASH_ASKS_VALGRIND 0
#endif
#if ZEL_HASH_CAN_TEST_AVX2
#define ZEL_HASH_RESOLVER_SAFE ZEL_HASH_RUNS_AT_LOAD
#else
#define ZEL_HASH_RESOLVER_SAFE
#endif
ZEL_HASH_RESOLVER_SAFE static inline bool underHelgrindOrDrd() {
#if ZEL_HASH_ASKS_VALGRIND
    // The request's code ('H' << 24 | 'G' << 16) and its five arguments:
    // the address 0 and the length 0.
    static const uintptr_t kCleanNoMemory[6] = {0x48470000u, 0, 0, 0, 0, 0};
    uintptr_t result = 1, scratch = 0;
#if defined(__x86_64__)
    __asm__("rolq $3, %%rdi\n\trolq $13, %%rdi\n\trolq $61, %%rdi\n\trolq $51, %%rdi\n\t"
            "xchgq %%rbx, %%rbx"
#else
    __asm__("roll $3, %%edi\n\troll $13, %%edi\n\troll $29, %%edi\n\troll $19, %%edi\n\t"
            "xchgl %%ebx, %%ebx"
#endif
            : "+d"(result), "+D"(scratch)
            : "a"(kCleanNoMemory), "m"(kCleanNoMemory)
            : "cc");
    // Rare, so the compiler lays out the other answer's code first.
    return __builtin_expect(static_cast<long>(result == 0), 0) != 0;
#else
    return false;
#endif
}

#if ZEL_HASH_CHOOSE_AT_LOAD
// The choice itself: of the AVX2, the SSE2 and the key-bytes version of
// something, the one for this run: the key-bytes one under helgrind or
// DRD, else the one this processor runs.  The module's resolvers call it
// once each, when the program is loaded.
template <typename Version>
ZEL_HASH_RUNS_AT_LOAD static inline Version forThisProcessor(Version avx2, Version sse2,
                                                              Version keyBytes) {
    if (underHelgrindOrDrd()) return keyBytes;
    return cpuHasAvx2() ? avx2 : sse2;
}
#endif

// The kernel that the module's own choice gives this run, for a program
// that hashes keys itself.  A build with one kernel tests for helgrind and
// DRD on each call of zelHashSlot and zelHashIntern; such a program calls
// this once.
static inline Kernel chosenKernel() {
#if ZEL_HASH_CHOOSE_AT_LOAD
    return forThisProcessor<Kernel>(hashAvx2, hashSse2, hashKeyBytes);
#else
    return underHelgrindOrDrd() ? hashKeyBytes : ZEL_HASH_FIXED_KERNEL;
#endif
}

}  // namespace zel_hash

#endif  // ZEL_HASH_KERNELS_H
