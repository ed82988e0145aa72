// SPDX-License-Identifier: MIT
// allocation.h - where the tool's large buffers come from.
//
// The reader's buffers, the arena's blocks and the seeded table's arrays
// are taken through one hook, the heap's malloc, free and realloc unless a
// test installs another (the fuzz target fails chosen allocations with it).
// A failed allocation returns null; callers report it, none throws.
#ifndef ZEL_TOOLS_ALLOCATION_H
#define ZEL_TOOLS_ALLOCATION_H

#include <cstddef>

struct Allocation {
    void *(*allocate)(size_t bytes);
    void (*release)(void *block);
    // The block made `bytes` long, its bytes kept as far as both sizes
    // reach: where it is, or moved (the old block then released); null
    // when out of memory, the block unchanged.  The system's realloc moves
    // a large block's pages rather than copying its bytes, so a buffer that
    // grows for one long line is never held twice.
    void *(*resize)(void *block, size_t bytes);
};

// The hook in use; a test may assign it before the parts are created.
// Blocks are released through the hook that allocated them.
Allocation &toolAllocation();

#endif
