// SPDX-License-Identifier: MIT
// hashtab.cpp - the interning string hash table declared in hashtab.h.
//
// No symbol but the four exported functions leaves this object; the hash
// kernels come from the private header hash_kernels.h.  What the module
// may call, and why, is module_calls in cmake/module_facts.sh, to which
// the tests hold this object.  Nothing uses new.

#include "hashtab.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Clang's -fsanitize=function, part of -fsanitize=undefined in C++, gives
// every function a prologue that names its C++ type information, which a C
// program's link does not bring in.  The module's only indirect calls are
// its own, each to a function of exactly the type it calls, so its
// functions leave that check out and a C program links them under any
// sanitizer.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("function"))), apply_to = function)
#endif

#include "hash_kernels.h"

#if defined(__has_attribute)
#if __has_attribute(no_stack_protector)
#define ZEL_NO_STACK_PROTECTOR __attribute__((no_stack_protector))
#endif
#endif
#ifndef ZEL_NO_STACK_PROTECTOR
#define ZEL_NO_STACK_PROTECTOR
#endif

#if ZEL_HASH_GNU
#define ZEL_NOINLINE __attribute__((noinline))
#define ZEL_ALWAYS_INLINE inline __attribute__((always_inline))
#define ZEL_PREFETCH(address) __builtin_prefetch(address)
#else
#define ZEL_NOINLINE
#define ZEL_ALWAYS_INLINE inline
#define ZEL_PREFETCH(address) ((void)0)
#endif

namespace {

using HashFunction = zel_hash::Kernel;

// A fresh table has this many slots.  Slot counts are powers of two, so the
// home slot h % slotCount is h & (slotCount - 1).
constexpr uint32_t kInitialSlotCount = 256;

// Doubling past this many slots is refused: the largest table has 2^29.
constexpr uint32_t kMaxSlotCount = 0x3FFFFFFE;

// The shape of every live table, which assert checks in debug builds.
#ifndef NDEBUG
bool isLiveShape(const zelHashTable *table) {
    const uint32_t n = table->slotCount;
    return table->slots != nullptr && n >= kInitialSlotCount &&
           n <= kMaxSlotCount && (n & (n - 1)) == 0 &&
           table->growLimit == n / 3;
}
#endif

// The probe loop.  From slot `index` downward, wrapping from slot 0 to
// mask, returns the first slot that is empty or holds an entry whose key
// starts with the byte `first`: the only slots where a search can end.  It
// ends because a live table always keeps at least one empty slot
// (zelHashIntern never takes the last one), and that slot is reached after
// at most slotCount steps.  It calls nothing, so a probe that ends at an
// empty slot needs no saved registers.
ZEL_ALWAYS_INLINE uint32_t nextCandidate(zelHashEntry *const *slots, uint32_t mask, char first,
                                         uint32_t index) {
    for (;;) {
        const zelHashEntry *entry = slots[index];
        // An empty slot ends the search: the key is absent and goes here.
        if (entry == nullptr) return index;
        // Same first byte: only the full comparison can tell.
        if (entry->key[0] == first) return index;
        // Another key: step down, from slot 0 to the last slot.
        index = (index - 1) & mask;
    }
}

// The rest of a search from slot `index`, whose entry's key starts with the
// same byte as `key`: compares in full, and on a mismatch probes on.  Out of
// line, so that only searches that compare keys pay for the call to strcmp.
ZEL_NOINLINE zelHashEntry **compareFrom(zelHashEntry **slots, uint32_t mask, const char *key,
                                        uint32_t index) {
    // For the empty key this compares only with stored empty keys.
    while (std::strcmp(slots[index]->key, key) != 0) {
        index = nextCandidate(slots, mask, key[0], (index - 1) & mask);
        if (slots[index] == nullptr) break;
    }
    return &slots[index];
}

// Returns the slot holding `key`, or the empty slot where it would go: the
// probe starts at the home slot, passes entries whose keys start with
// another byte, and compares the others in full (compareFrom).
template <HashFunction Hash>
ZEL_ALWAYS_INLINE zelHashEntry **findSlot(zelHashEntry **slots, uint32_t mask, const char *key) {
    const uint32_t index = nextCandidate(slots, mask, key[0], Hash(key) & mask);
    if (slots[index] == nullptr) return &slots[index];
    return compareFrom(slots, mask, key, index);
}

// Allocates `count` empty slots with malloc, or returns null.
//
// Compilers turn malloc followed by zeroing into one calloc call, and a
// platform heap may provide only malloc and free.  The empty asm statement
// between the two takes the block's address and may touch any memory, so
// the compiler can no longer prove the zeroing follows a fresh allocation,
// and the allocation stays a malloc call.
zelHashEntry **allocateSlots(uint32_t count) {
    auto **slots = static_cast<zelHashEntry **>(
        std::malloc(static_cast<size_t>(count) * sizeof(zelHashEntry *)));
    if (slots == nullptr) return nullptr;
#if ZEL_HASH_GNU
    __asm__ volatile("" : : "r"(slots) : "memory");
#endif
    for (uint32_t i = 0; i < count; ++i) slots[i] = nullptr;
    return slots;
}

// The first empty slot at or below `index`, wrapping from 0 to mask.  The
// enlargement places its entries with this instead of findSlot: their keys
// are distinct, so findSlot would pass every entry it met and end at this
// same slot, only after comparing keys on the way.
zelHashEntry **firstEmptyFrom(zelHashEntry **slots, uint32_t mask, uint32_t index) {
    while (slots[index] != nullptr) index = (index - 1) & mask;
    return &slots[index];
}

// The enlargement walk moves blocks of this many old slots at a time; it
// divides every slot count.
constexpr uint32_t kWalkBlock = 32;
static_assert(kInitialSlotCount % kWalkBlock == 0, "the walk's blocks tile every slot array");

// The cache line after the one that holds `key`'s first byte, where a key of
// more than a few bytes often goes on.  The address is only ever prefetched,
// which cannot fault, so it need not lie inside the key.
inline const void *lineAfter(const char *key) {
    const uintptr_t next = (reinterpret_cast<uintptr_t>(key) | 63u) + 1u;
    return reinterpret_cast<const void *>(next);  // NOLINT(performance-no-int-to-ptr): prefetched only
}

// The enlargement walk: moves every entry of the old array (oldCount slots)
// to its place in the new one, whose slot count is mask + 1.
//
// Among keys sharing a new home slot, the one met first in the old array
// (lowest old index) takes it, and each later one the first empty slot
// below.  So the walk goes upward through the old array, and the entries
// are placed in that order.
//
// Every entry and every key is visited once, in an order unrelated to where
// they lie in memory, and each placement loads the new home slot.  Beyond
// the cache each of those is a miss, and a test per slot of whether it is
// empty is a branch that fails about once an entry, since a third of the
// slots, at random, hold one.  So the walk takes the old array in blocks of
// kWalkBlock slots, four blocks in flight, each block one stage further on
// at each step:
//   1. gather the block's entries, in walk order, with no branch per slot
//      (each slot is stored, and the count rises only for an entry), and
//      start loading them;
//   2. start loading their keys (the first line and the next);
//   3. hash the keys and start loading their new home slots;
//   4. place the entries.
// A stage's loads so have a block of other work to arrive behind, and the
// only branches left are the loops' ends and the probe past an occupied
// slot.  Small old arrays are walked slot by slot (kStagedWalkFrom).
template <HashFunction Hash>
ZEL_ALWAYS_INLINE void walkInStages(zelHashEntry *const *oldSlots, uint32_t oldCount,
                                    zelHashEntry **newSlots, uint32_t mask) {
    zelHashEntry *entries[4][kWalkBlock];  // gathered entries of block b, at b % 4
    uint32_t counts[4];                    // and their number
    uint32_t homes[2][kWalkBlock];         // their new home slots, at b % 2
    const uint32_t blocks = oldCount / kWalkBlock;
    for (uint32_t step = 0; step < blocks + 3; ++step) {
        if (step < blocks) {  // stage 1 for block `step`
            zelHashEntry *const *from = oldSlots + static_cast<size_t>(step) * kWalkBlock;
            zelHashEntry **gathered = entries[step % 4];
            uint32_t n = 0;
            for (uint32_t j = 0; j < kWalkBlock; ++j) {
                gathered[n] = from[j];  // n <= j: inside the block
                n += from[j] != nullptr ? 1u : 0u;
            }
            counts[step % 4] = n;
            for (uint32_t j = 0; j < n; ++j) ZEL_PREFETCH(gathered[j]);
        }
        if (step >= 1 && step - 1 < blocks) {  // stage 2
            const uint32_t b = step - 1;
            for (uint32_t j = 0; j < counts[b % 4]; ++j) {
                ZEL_PREFETCH(entries[b % 4][j]->key);
                ZEL_PREFETCH(lineAfter(entries[b % 4][j]->key));
            }
        }
        if (step >= 2 && step - 2 < blocks) {  // stage 3
            const uint32_t b = step - 2;
            for (uint32_t j = 0; j < counts[b % 4]; ++j) {
                homes[b % 2][j] = Hash(entries[b % 4][j]->key) & mask;
                ZEL_PREFETCH(&newSlots[homes[b % 2][j]]);
            }
        }
        if (step >= 3) {  // stage 4
            const uint32_t b = step - 3;
            for (uint32_t j = 0; j < counts[b % 4]; ++j)
                *firstEmptyFrom(newSlots, mask, homes[b % 2][j]) = entries[b % 4][j];
        }
    }
}

// The walk for a small old array: slot by slot, each entry placed as it is
// met.
template <HashFunction Hash>
ZEL_ALWAYS_INLINE void walkSlotBySlot(zelHashEntry *const *oldSlots, uint32_t oldCount,
                                      zelHashEntry **newSlots, uint32_t mask) {
    for (uint32_t i = 0; i < oldCount; ++i) {
        zelHashEntry *entry = oldSlots[i];
        if (entry != nullptr) *firstEmptyFrom(newSlots, mask, Hash(entry->key) & mask) = entry;
    }
}

// Old arrays of fewer slots than this (64 KiB of references on 64-bit
// targets) lie in the first cache levels, and there the slot-by-slot walk,
// with no stores to gather and no stage loops, was faster: builds of 1000 to
// 3000 keys took 0.95 to 1.00 of their time with the staged walk from 4096
// slots on, and builds of 2000 to 5000 keys 0.92 to 1.00 of it with the
// staged walk from 8192 on; from 8192 on the staged walk won (builds of 5000
// to 8000 keys took 1.02 to 1.09 times as long with the slot-by-slot walk up
// to 16384).  bench/ab.sh, 30 rounds, two runs each.
constexpr uint32_t kStagedWalkFrom = 8192;

// The walk with the kernel Hash.
template <HashFunction Hash>
ZEL_ALWAYS_INLINE void walkWith(zelHashEntry *const *oldSlots, uint32_t oldCount, zelHashEntry **newSlots,
                                uint32_t mask) {
    if (oldCount < kStagedWalkFrom) {
        walkSlotBySlot<Hash>(oldSlots, oldCount, newSlots, mask);
    } else {
        walkInStages<Hash>(oldSlots, oldCount, newSlots, mask);
    }
}

// The walk, out of line and without the stack protector.  Its buffers are
// the module's only local arrays, each indexed inside its bounds by
// construction (n <= j < kWalkBlock, b % 4, b % 2); a build that protects
// every function with an array (-fstack-protector-strong, the default of
// some platforms, macOS on arm64 among them) would otherwise make the
// module call __stack_chk_fail, beside the only calls it may make.
template <HashFunction Hash>
ZEL_NOINLINE ZEL_NO_STACK_PROTECTOR void moveEntries(zelHashEntry *const *oldSlots, uint32_t oldCount,
                                                     zelHashEntry **newSlots, uint32_t mask) {
    walkWith<Hash>(oldSlots, oldCount, newSlots, mask);
}

#if ZEL_HASH_CHOOSE_AT_LOAD
// The AVX2 version runs under enterNew, which is compiled for the baseline
// and could call the AVX2 kernel only out of line, once per entry; so it is
// compiled for AVX2 as a whole, the kernel inlined (a processor that runs
// internAvx2 has AVX2).
template <>
ZEL_NO_STACK_PROTECTOR __attribute__((noinline, flatten, target("avx2"))) void moveEntries<zel_hash::hashAvx2>(
    zelHashEntry *const *oldSlots, uint32_t oldCount, zelHashEntry **newSlots, uint32_t mask) {
    walkWith<zel_hash::hashAvx2>(oldSlots, oldCount, newSlots, mask);
}
#endif

// Doubles the slot array and moves every entry to its place in the new one.
// Returns zelStatusOutOfMemory, with the table untouched, when the table is
// at its largest size (checked before allocating) or the array cannot be had.
template <HashFunction Hash>
int enlarge(zelHashTable *table) {
    const uint32_t oldCount = table->slotCount;
    const uint32_t newCount = oldCount * 2;  // no wrap: oldCount <= 2^29
    if (newCount > kMaxSlotCount) return zelStatusOutOfMemory;
    zelHashEntry **newSlots = allocateSlots(newCount);
    if (newSlots == nullptr) return zelStatusOutOfMemory;

    zelHashEntry **oldSlots = table->slots;
    table->slotCount = newCount;
    table->growLimit = newCount / 3;
    table->slots = newSlots;
    moveEntries<Hash>(oldSlots, oldCount, newSlots, newCount - 1);  // only the references move
    std::free(oldSlots);
    return zelStatusSuccess;
}

// True when some slot other than slot `taken` is empty.  The scan starts just
// below `taken`, where the next empty slot of a table with room usually is.
bool hasOtherEmptySlot(const zelHashTable *table, uint32_t taken) {
    const uint32_t mask = table->slotCount - 1;
    for (uint32_t index = (taken - 1) & mask; index != taken; index = (index - 1) & mask) {
        if (table->slots[index] == nullptr) return true;
    }
    return false;
}

// zelHashSlot with the kernel Hash.
template <HashFunction Hash>
ZEL_ALWAYS_INLINE zelHashEntry **slotWith(const zelHashTable *table, const char *key) {
    assert(isLiveShape(table));
    return findSlot<Hash>(table->slots, table->slotCount - 1, key);
}

// Enters `key`, known to be absent, into the empty `slot` its search ended
// at: zelHashIntern's work for a new key.  Out of line, so that interning a
// key that is already present costs no more than its search.
template <HashFunction Hash>
ZEL_NOINLINE int enterNew(zelHashTable *table, zelHashEntry **slot, const char *key, void *value) {
    auto *entry = static_cast<zelHashEntry *>(std::malloc(sizeof(zelHashEntry)));
    if (entry == nullptr) return zelStatusOutOfMemory;
    entry->key = key;
    entry->value = value;
    *slot = entry;

    // The growth test runs after the entry is stored and before it is
    // counted, so the key that finds entryCount == growLimit triggers it.
    if (table->entryCount < table->growLimit) {
        ++table->entryCount;
        return zelStatusSuccess;
    }
    if (enlarge<Hash>(table) != zelStatusSuccess) {
        // The key stays, uncounted, unless it took the last empty slot: a
        // table without one would never end a search for an absent key.
        // Emptying the slot restores the table exactly, since no other
        // entry's probe path crossed a slot that was empty.
        if (!hasOtherEmptySlot(table, static_cast<uint32_t>(slot - table->slots))) {
            *slot = nullptr;
            std::free(entry);
        }
        return zelStatusOutOfMemory;
    }
    ++table->entryCount;
    return zelStatusSuccess;
}

// zelHashIntern with the kernel Hash.
template <HashFunction Hash>
int internWith(zelHashTable *table, const char *key, void *value) {
    zelHashEntry **slot = slotWith<Hash>(table, key);
    if (*slot != nullptr) return zelStatusSuccess;  // first value wins
    return enterNew<Hash>(table, slot, key, value);
}

// ---------------------------------------------------------------------------
// The kernel for this processor, by the table at the top of hash_kernels.h.
//
// Where the choice is made at load time, zelHashSlot and zelHashIntern jump
// on to local indirect functions: the dynamic loader (or, in a static
// program, the C library's start-up code) calls their resolvers once, when
// the program is loaded, and binds each to its AVX2 or its SSE2 version for
// good (under helgrind or DRD, to the version whose kernel reads only the
// key's bytes).  A call then costs one more jump through a bound address;
// nothing is tested per call and the module keeps no state.  The exported
// functions stay ordinary functions, so their symbols and debug
// descriptions are those of any function.  The AVX2 versions are compiled for AVX2 as a whole:
// flatten inlines into them what they call, the kernel included.
//
// Everywhere else the build's one kernel is inlined into the exported
// functions, and beside it the kernel that reads only the key's bytes,
// which a call takes under helgrind or DRD: the test, a few instructions
// that call nothing, is made on each call (on x86 with Linux or FreeBSD;
// elsewhere it is false and compiled out).

#if ZEL_HASH_CHOOSE_AT_LOAD

// The checks find the kernel an object carries, or the one that ran, by
// these names, slotAvx2 and internAvx2, by the names of the indirect
// functions below, and by the templates' kernel arguments:
// cmake/module_facts.sh lists them (kernel_avx2_calls,
// kernel_load_time_functions), and a rename must follow there, or the
// Kernels tests and the cpus step fail.
__attribute__((flatten, target("avx2"))) zelHashEntry **slotAvx2(const zelHashTable *table,
                                                                 const char *key) {
    return slotWith<zel_hash::hashAvx2>(table, key);
}
__attribute__((flatten, target("avx2"))) int internAvx2(zelHashTable *table, const char *key,
                                                        void *value) {
    return internWith<zel_hash::hashAvx2>(table, key, value);
}

// The resolvers run when the program is loaded, before anything else is
// set up, so they are compiled as hash_kernels.h says such code must be.
// The definitions of the indirect functions below name them
// zel_hashtab_resolve_slot and zel_hashtab_resolve_intern: with GCC these
// are their assembler names, with Clang names given to them further down.
using SlotFunction = zelHashEntry **(const zelHashTable *, const char *);
using InternFunction = int(zelHashTable *, const char *, void *);
#if defined(__clang__)
#define ZEL_RESOLVER_NAME(name)
#else
#define ZEL_RESOLVER_NAME(name) __asm__(name)
#endif

ZEL_HASH_RUNS_AT_LOAD __attribute__((used)) SlotFunction *resolveSlot()
    ZEL_RESOLVER_NAME("zel_hashtab_resolve_slot");
SlotFunction *resolveSlot() {
    return zel_hash::forThisProcessor<SlotFunction *>(slotAvx2, slotWith<zel_hash::hashSse2>,
                                                      slotWith<zel_hash::hashKeyBytes>);
}

ZEL_HASH_RUNS_AT_LOAD __attribute__((used)) InternFunction *resolveIntern()
    ZEL_RESOLVER_NAME("zel_hashtab_resolve_intern");
InternFunction *resolveIntern() {
    return zel_hash::forThisProcessor<InternFunction *>(internAvx2, internWith<zel_hash::hashSse2>,
                                                        internWith<zel_hash::hashKeyBytes>);
}

// The indirect functions, bound to the resolvers' results.  Their symbols
// must stay local to this object.  GCC's ifunc attribute gives them local
// binding, and keeps working under link-time optimisation.  Clang gives an
// ifunc attribute's symbol global binding even in an anonymous namespace,
// which would add it to the static library's symbols, so with Clang they are
// defined in assembly instead, without .globl; declared hidden, so the calls
// bind to them directly.  (LLVM does not import a function that refers to a
// symbol of the module's assembly into another module, so this holds under
// ThinLTO too.)
#if defined(__clang__)
}  // namespace
extern "C" {
__attribute__((visibility("hidden"))) zelHashEntry **zel_hashtab_slot_for_cpu(
    const zelHashTable *table, const char *key);
__attribute__((visibility("hidden"))) int zel_hashtab_intern_for_cpu(zelHashTable *table,
                                                                     const char *key, void *value);
}
__asm__(".type zel_hashtab_slot_for_cpu, %gnu_indirect_function\n\t"
        ".set zel_hashtab_slot_for_cpu, zel_hashtab_resolve_slot\n\t"
        ".type zel_hashtab_intern_for_cpu, %gnu_indirect_function\n\t"
        ".set zel_hashtab_intern_for_cpu, zel_hashtab_resolve_intern");
namespace {
// The resolvers' names for the assembly above, given through operands
// rather than as assembler names.  Control-flow integrity (-fsanitize=cfi,
// -fsanitize-cfi-cross-dso above all) renames every function whose address
// it may check, the resolvers too, to NAME.cfi, and gives NAME to an entry
// of its jump table (a jump to the function), which it drops at link time
// when nothing it can see refers to it; the assembly above it cannot see,
// and the link fails.  An operand it sees and rewrites, so these names end
// at the resolvers or at their jump-table entries, which jump to them.
// (Cross-DSO CFI predefines no macro, so the build cannot choose at
// compile time there instead, as it does under ThreadSanitizer.)  Never
// called: `used` keeps it.
__attribute__((used)) void nameTheResolvers() {
    __asm__(".set zel_hashtab_resolve_slot, %c0\n\t.set zel_hashtab_resolve_intern, %c1"
            :
            : "s"(resolveSlot), "s"(resolveIntern));
}
#else
zelHashEntry **zel_hashtab_slot_for_cpu(const zelHashTable *table, const char *key)
    __attribute__((ifunc("zel_hashtab_resolve_slot")));
int zel_hashtab_intern_for_cpu(zelHashTable *table, const char *key, void *value)
    __attribute__((ifunc("zel_hashtab_resolve_intern")));
#endif

#endif

}  // namespace

extern "C" {

int zelHashTableInit(zelHashTable *table) {
    table->slotCount = kInitialSlotCount;
    table->growLimit = kInitialSlotCount / 3;
    table->entryCount = 0;
    table->slots = nullptr;
    zelHashEntry **slots = allocateSlots(kInitialSlotCount);
    if (slots == nullptr) return zelStatusOutOfMemory;
    table->slots = slots;
    return zelStatusSuccess;
}

zelHashEntry **zelHashSlot(const zelHashTable *table, const char *key) {
#if ZEL_HASH_CHOOSE_AT_LOAD
    return zel_hashtab_slot_for_cpu(table, key);
#else
    if (zel_hash::underHelgrindOrDrd()) return slotWith<zel_hash::hashKeyBytes>(table, key);
    return slotWith<ZEL_HASH_FIXED_KERNEL>(table, key);
#endif
}

int zelHashIntern(zelHashTable *table, const char *key, void *value) {
#if ZEL_HASH_CHOOSE_AT_LOAD
    return zel_hashtab_intern_for_cpu(table, key, value);
#else
    if (zel_hash::underHelgrindOrDrd())
        return internWith<zel_hash::hashKeyBytes>(table, key, value);
    return internWith<ZEL_HASH_FIXED_KERNEL>(table, key, value);
#endif
}

void zelHashTableFree(zelHashTable *table) {
    zelHashEntry **slots = table->slots;
    if (slots == nullptr) return;
    for (uint32_t i = table->slotCount; i-- > 0;) {
        if (slots[i] != nullptr) std::free(slots[i]);
    }
    std::free(slots);
    table->slots = nullptr;
}

}  // extern "C"

#if defined(__clang__)
#pragma clang attribute pop
#endif
