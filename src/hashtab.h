/* SPDX-License-Identifier: MIT */
/*
 * hashtab.h - an interning hash table for NUL-terminated byte-string keys.
 *
 * Design
 * ------
 * A table maps each distinct key, compared by its bytes, to one opaque
 * pointer-sized value: the value given when the key was first entered.
 * Entering a key that is already present changes nothing.  Keys are never
 * removed one by one; the whole table is released at once.
 *
 * The table is one flat array of entry references searched by open
 * addressing.  A key hashes with h = h * 31 + byte (unsigned bytes, modulo
 * 2^32); its home slot is h modulo slotCount, and a search probes downward
 * from there, wrapping from slot 0 to the last slot.  The array starts at 256
 * slots and doubles when a new key arrives while the table is one third full.
 * Callers may read the slot array, so the hash, the probe order, the growth
 * rule and the placement after growth are part of this interface and do not
 * change between versions.
 *
 * Ownership
 *   The caller owns the zelHashTable record, every key string and every
 *   value.  The module owns the slot array and the zelHashEntry records,
 *   allocates them with malloc and releases them with free.  A key is stored
 *   by reference, not copied: its bytes must stay alive and unchanged until
 *   zelHashTableFree.  Values are never read, interpreted or released.
 *
 * Slot references
 *   A slot reference returned by zelHashSlot stays valid until the next
 *   zelHashIntern call that enters a new key (which may replace the slot
 *   array) or until zelHashTableFree.  An entry record, once entered, keeps
 *   its address until zelHashTableFree.
 *
 * Failure model
 *   The only failure is zelStatusOutOfMemory: an allocation returned null, or
 *   the table is at its largest size (2^29 slots) and may not grow.  Every
 *   failure leaves the table usable and every key entered before it still
 *   findable with its first value.  No function checks its arguments: the
 *   table record and the key must be valid, and the calling order below must
 *   be kept.  Nothing is logged or printed.
 *
 * Threads
 *   The module keeps no state of its own.  Calls on one table must not
 *   overlap; the caller serialises them.  Distinct tables share only the heap.
 *
 * Hash kernel
 *   The hash is computed by one of several kernels with identical results,
 *   chosen once when the program is loaded or when hashtab.cpp is compiled:
 *   which kernel runs where is the table at the top of hash_kernels.h, in
 *   the module's sources, which also lists the values of the setting.
 *   Compiling hashtab.cpp with -DZEL_HASHTAB_KERNEL=ZEL_HASHTAB_KERNEL_SSE2
 *   (CMake: -DHASHTAB_KERNEL=sse2) fixes the kernel, for loaders that do not
 *   apply IRELATIVE relocations.
 *   Kernels read whole words around the key inside the aligned blocks that
 *   hold it, which cannot fault; the sanitizers and valgrind's memcheck,
 *   helgrind and DRD report nothing of those reads (hash_kernels.h,
 *   "Memory safety"), so what they report is the caller's own.
 *
 * Calling order
 *   zelHashTableInit first; then zelHashSlot and zelHashIntern, any number of
 *   times, while `slots` is not null; then zelHashTableFree, after which the
 *   record may be set up again.  A record that still holds a slot array must
 *   be released before it is set up again.
 *
 * This header compiles as C (C99 or later) and as C++.
 */
#ifndef ZEL_HASHTAB_H
#define ZEL_HASHTAB_H

#include <stdint.h>

/*
 * The library's version.  HASHTAB_VERSION grows with every release
 * (major * 10000 + minor * 100 + patch), so a caller can test it at compile
 * time: #if HASHTAB_VERSION >= 10100.  The major number is the ABI's: it is
 * the shared library's SONAME (libhashtab.so.1) and changes only with an
 * incompatible interface.  The build takes its version from these lines.
 */
#define HASHTAB_VERSION_MAJOR 1
#define HASHTAB_VERSION_MINOR 0
#define HASHTAB_VERSION_PATCH 0
#define HASHTAB_VERSION \
    (HASHTAB_VERSION_MAJOR * 10000 + HASHTAB_VERSION_MINOR * 100 + HASHTAB_VERSION_PATCH)

/*
 * The four functions' linkage.  The library exports them (on Windows a DLL
 * marks them dllexport, and its users dllimport).  A caller that compiles
 * hashtab.cpp into a shared object or plugin of its own and wants them
 * private to it defines ZEL_HASHTAB_API itself, for hashtab.cpp and every
 * file that includes this header: empty, with -fvisibility=hidden, or as
 * __attribute__((visibility("hidden"))).  Nothing else the module defines
 * has external linkage, so nothing of it is then exported.
 */
#if !defined(ZEL_HASHTAB_API)
#  if defined(_WIN32) && defined(ZEL_HASHTAB_SHARED)
#    if defined(ZEL_HASHTAB_BUILDING)
#      define ZEL_HASHTAB_API __declspec(dllexport)
#    else
#      define ZEL_HASHTAB_API __declspec(dllimport)
#    endif
#  elif defined(__GNUC__)
#    define ZEL_HASHTAB_API __attribute__((visibility("default")))
#  else
#    define ZEL_HASHTAB_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status values.  Functions that can fail return one of these as an int. */
enum {
    zelStatusSuccess = 0,
    zelStatusOutOfMemory = -3
};

/*
 * One entry, allocated by the module for each distinct key.  Callers read
 * both fields directly after finding the entry with zelHashSlot; they must
 * not write them or free the record.
 */
typedef struct zelHashEntry {
    const char *key; /* the caller's key, stored as the reference passed */
    void *value;     /* the caller's value, stored as passed */
} zelHashEntry;

/*
 * The table record, owned by the caller and placed wherever it likes.
 *
 * Invariants of a live table (slots not null):
 *   - slotCount is 256 times a power of two, at most 2^29, and slots holds
 *     exactly slotCount references, each null (empty) or one entry;
 *   - growLimit is slotCount / 3, remainder discarded;
 *   - no two entries hold keys with equal bytes;
 *   - every entry lies on the downward probe path from its key's home slot
 *     with no empty slot between the home slot and the entry;
 *   - at least one slot is empty, so every search ends.
 * entryCount counts the entries entered, less one for each enlargement
 * that failed after its key was kept (see zelHashIntern).
 */
typedef struct zelHashTable {
    uint32_t slotCount;   /* slots in the array: 256, 512, 1024, ... */
    uint32_t growLimit;   /* slotCount / 3; a new key at this count grows */
    uint32_t entryCount;  /* entries counted so far */
    zelHashEntry **slots; /* the slot array; null when unset or released */
} zelHashTable;

/*
 * zelHashTableInit - set `table` up as an empty table of 256 slots.
 *
 * Whatever the record held before is overwritten without being looked at.
 * Before allocating, the record is set to slotCount 256, growLimit 85,
 * entryCount 0 and slots null.  Returns zelStatusSuccess with slots pointing
 * at 256 empty slots, or zelStatusOutOfMemory when the array cannot be
 * allocated; the record is then left as just described, zelHashTableFree on
 * it does nothing and zelHashTableInit may be tried again.
 */
ZEL_HASHTAB_API int zelHashTableInit(zelHashTable *table);

/*
 * zelHashSlot - find the slot for `key` in a live `table`.
 *
 * Returns a reference into table->slots: the slot holding the entry whose
 * key has the same bytes as `key`, or, when there is none, the empty slot at
 * which such an entry would be placed.  So `*slot == NULL` means the key is
 * absent, and otherwise `(*slot)->value` is its value.  Never allocates,
 * never fails and changes nothing.  Precondition: table->slots is not null
 * and `key` is a NUL-terminated string.
 */
ZEL_HASHTAB_API zelHashEntry **zelHashSlot(const zelHashTable *table,
                                           const char *key);

/*
 * zelHashIntern - enter `key` with `value` unless its bytes are present.
 *
 * If an entry with the same key bytes exists, returns zelStatusSuccess and
 * changes nothing: the first value and the first key reference stay.
 * Otherwise stores a new entry holding the `key` reference and `value`,
 * doubles the slot array if the table had reached growLimit, counts the
 * entry and returns zelStatusSuccess.  Precondition: table->slots is not null
 * and `key` stays alive and unchanged until zelHashTableFree.
 *
 * Out of memory, returns zelStatusOutOfMemory:
 *   - entry allocation failed: the key is not entered; the table is
 *     unchanged.
 *   - enlargement failed (array allocation failed, or the table already has
 *     2^29 slots): the key is entered and can be found, but entryCount is not
 *     raised, and slotCount, growLimit and slots are unchanged; the next new
 *     key tries to enlarge again.  Exception: if the new key took the last
 *     empty slot, it is taken out again and the table is unchanged, so that
 *     every search still finds an empty slot and ends.
 */
ZEL_HASHTAB_API int zelHashIntern(zelHashTable *table, const char *key,
                                  void *value);

/*
 * zelHashTableFree - release every entry record and the slot array.
 *
 * Sets slots to null; slotCount, growLimit and entryCount keep their values.
 * Key strings and values are not touched.  Does nothing when slots is
 * already null (after a failed set-up or an earlier release).  Cannot fail.
 */
ZEL_HASHTAB_API void zelHashTableFree(zelHashTable *table);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZEL_HASHTAB_H */
