// SPDX-License-Identifier: MIT
// The hash kernels against the byte-at-a-time reference: every key length
// at every alignment, with other bytes around the key, and keys that end or
// start right beside a page that may not be read; and the choice of kernel.
#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "alloc_seam.h"
#include "hash_kernel_list.h"
#include "hashtab.h"
#include "page_memory.h"
#include "table_checks.h"

namespace {

constexpr size_t kLongestKey = 300;
constexpr size_t kOffsets = 64;  // every start within a 64-byte line

// Checks every kernel on the key at `key` (its bytes up to the NUL).
void expectKernelsMatch(const char *key) {
    const uint32_t expected = referenceHash(key);
    for (const HashKernel &kernel : hashKernels()) {
        ASSERT_EQ(kernel.hash(key), expected)
            << kernel.name << " kernel, length " << std::strlen(key) << ", address offset "
            << reinterpret_cast<uintptr_t>(key) % kOffsets;
    }
}

// Bytes before the key's start and after its NUL are random, zeros among
// them, so a kernel that lets them into the sum or the NUL search fails.
TEST(HashKernels, EveryLengthAtEveryOffsetMatchesTheReference) {
    alignas(64) static char buffer[kOffsets + kLongestKey + 1 + 64];
    std::mt19937 rng(20261223);
    for (size_t length = 0; length <= kLongestKey; ++length) {
        for (size_t offset = 0; offset < kOffsets; ++offset) {
            for (char &byte : buffer) byte = static_cast<char>(rng() % 4 == 0 ? 0 : rng());
            char *key = buffer + offset;
            for (size_t i = 0; i < length; ++i) key[i] = static_cast<char>(1 + rng() % 255);
            key[length] = '\0';
            expectKernelsMatch(key);
        }
    }
}

// Keys in heap blocks, as programs hold them: each ends where its block
// ends, so the word or block holding its NUL reaches past the block, and
// most follow bytes of the block that were never written.  The results
// alone cannot tell a kernel that uses those bytes from one that masks
// them; under valgrind's memcheck (the valgrind step) the first makes
// reports: a load it counts as invalid, or a decision on undefined bytes.
TEST(HashKernels, KeysBesideUnwrittenAndUnallocatedBytesMatchTheReference) {
    for (size_t length = 0; length <= 2 * kOffsets; ++length) {
        for (size_t before : {size_t{0}, size_t{1}, size_t{5}, size_t{31}}) {
            std::unique_ptr<char[]> block(new char[before + length + 1]);
            char *key = block.get() + before;
            for (size_t i = 0; i < length; ++i)
                key[i] = static_cast<char>('a' + (i * 7 + length) % 26);
            key[length] = '\0';
            expectKernelsMatch(key);
        }
    }
}

// Three pages, the outer two unreadable.  A kernel that reads a block past
// the key's NUL, or before its first byte, across a page boundary faults.
class GuardedPage : public ::testing::Test {
protected:
    void SetUp() override {
        page_ = page_memory::pageSize();
        base_ = static_cast<char *>(page_memory::inaccessible(3 * page_));
        ASSERT_NE(base_, nullptr);
        ASSERT_TRUE(page_memory::allowReadWrite(base_ + page_, page_));
        seam::reset();
        ASSERT_EQ(zelHashTableInit(&table_), zelStatusSuccess);
    }
    void TearDown() override {
        zelHashTableFree(&table_);
        if (base_ != nullptr) page_memory::release(base_, 3 * page_);
    }
    char *firstByte() const { return base_ + page_; }
    char *pastLastByte() const { return base_ + 2 * page_; }

    // Writes a key of `length` bytes 0x01..0xFF at `key` and checks every
    // kernel and the module itself, whose search hashes it in place.
    void check(char *key, size_t length) {
        for (size_t i = 0; i < length; ++i) key[i] = static_cast<char>(1 + (i * 37 + length) % 255);
        key[length] = '\0';
        expectKernelsMatch(key);
        EXPECT_EQ(slotIndex(table_, key), referenceHash(key) % 256u);
    }

    zelHashTable table_{};

private:
    size_t page_ = 0;
    char *base_ = nullptr;
};

TEST_F(GuardedPage, KeyEndingAtThePageEndIsReadOnlyInsideThePage) {
    for (size_t length = 0; length <= kLongestKey; ++length)
        check(pastLastByte() - length - 1, length);
}

TEST_F(GuardedPage, KeyStartingAtThePageStartIsReadOnlyInsideThePage) {
    for (size_t length = 0; length <= kLongestKey; ++length) check(firstByte(), length);
}

#if ZEL_HASH_CAN_TEST_AVX2
// The module's processor test runs before the program is set up, so it
// reads CPUID and XGETBV itself rather than call the compiler runtime's
// detection; the two agree.  tests/platform/kernel_on_cpus.sh runs this on
// processors with AVX2, with AVX alone, and with neither.
TEST(KernelChoice, ProcessorTestAgreesWithTheCompilerRuntime) {
    __builtin_cpu_init();
    EXPECT_EQ(zel_hash::cpuHasAvx2(), __builtin_cpu_supports("avx2") != 0);
}

// CPUID leaf 7 has sub-leaves, chosen by ECX, and AVX2 is a bit of
// sub-leaf 0, so the processor test must set ECX itself.  Here it runs
// with ECX holding a sub-leaf that no processor has, which reads as
// zeros: a call's fourth argument travels in RCX (on Windows its first),
// and a call through a volatile pointer must pass it.
unsigned leafSevenEbx(unsigned /* RCX on Windows */, unsigned, unsigned, unsigned /* RCX */) {
    return zel_hash::cpuid(7).ebx;
}
TEST(KernelChoice, ProcessorTestReadsLeafSevenAtSubLeafZeroWhateverEcxHolds) {
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_max(0, nullptr) < 7) GTEST_SKIP() << "this processor has no CPUID leaf 7";
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    constexpr unsigned kNoSuchSubLeaf = 0xFFFFFFFFu;
    unsigned (*volatile withEcx)(unsigned, unsigned, unsigned, unsigned) = leafSevenEbx;
    EXPECT_EQ(withEcx(kNoSuchSubLeaf, 0, 0, kNoSuchSubLeaf), ebx);
}
#endif

// The suite runs natively and under memcheck, never under helgrind or DRD,
// so the kernel chosen is the processor's or the build's own, never the
// one that reads only the key's bytes.
#if ZEL_HASH_CHOOSE_AT_LOAD
// A program that hashes keys itself (internstat) is given the AVX2 kernel
// exactly where the processor has AVX2, else the SSE2 kernel.
TEST(KernelChoice, ChosenKernelIsAvx2ExactlyWhereTheProcessorHasIt) {
    const zel_hash::Kernel expected =
        zel_hash::cpuHasAvx2() ? zel_hash::Kernel{zel_hash::hashAvx2} : zel_hash::hashSse2;
    EXPECT_EQ(zel_hash::chosenKernel(), expected);
}
#else
TEST(KernelChoice, ChosenKernelIsTheBuildsOwn) {
    EXPECT_EQ(zel_hash::chosenKernel(), zel_hash::Kernel{ZEL_HASH_FIXED_KERNEL});
    EXPECT_FALSE(zel_hash::underHelgrindOrDrd());
}
#endif

}  // namespace
