// SPDX-License-Identifier: MIT
// key_arena.h - copies of keys that live as long as the table holding them.
//
// The hash table borrows every key: its bytes must stay put until the table
// is released.  A caller whose keys sit in short-lived buffers (a read
// chunk, a network packet) copies each new key into a KeyArena first and
// enters the copy.  The arena hands out space from large blocks, so a key
// costs its bytes and its NUL, not a heap allocation of its own; nothing is
// given back until the arena is destroyed, which suits a table that never
// removes a key.
//
// A request larger than a quarter block gets a block of its own, so one
// long key neither fails nor strands most of a block.  Failure is reported
// as a null result, never by an exception.
#ifndef ZEL_TOOLS_KEY_ARENA_H
#define ZEL_TOOLS_KEY_ARENA_H

#include <cstddef>

#include "system/allocation.h"

class KeyArena {
public:
    static constexpr size_t kDefaultBlockSize = size_t{1} << 20;

    // `blockSize` is the size of an ordinary block, header included; at
    // least 64 bytes.  The blocks come from toolAllocation().
    explicit KeyArena(size_t blockSize = kDefaultBlockSize);
    ~KeyArena();
    KeyArena(const KeyArena &) = delete;
    KeyArena &operator=(const KeyArena &) = delete;

    // Returns `size` bytes aligned to `alignment` (a power of two, at most
    // alignof(std::max_align_t)), valid until the arena is destroyed.
    // Returns null when the memory cannot be had; the arena is then
    // unchanged.
    void *allocate(size_t size, size_t alignment);

    // Copies the `length` bytes at `bytes` and a terminating NUL; returns
    // the copy, or null when out of memory.
    const char *copyKey(const char *bytes, size_t length);

    // Bytes taken from the heap for blocks, headers included.
    size_t bytesReserved() const { return reserved_; }

private:
    struct Block;
    char *allocateBlock(size_t size, bool ordinary);

    Allocation allocation_;  // the hook the blocks came from
    size_t blockSize_;
    Block *blocks_ = nullptr;  // newest ordinary block first
    char *next_ = nullptr;     // free space of the newest ordinary block
    char *end_ = nullptr;
    size_t reserved_ = 0;
};

#endif
