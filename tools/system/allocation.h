// SPDX-License-Identifier: MIT
// allocation.h - where the tool's large buffers come from.
//
// The reader's buffers, the arena's blocks and the seeded table's arrays
// are taken through one hook, the heap's malloc and free unless a test
// installs another (the fuzz target fails chosen allocations with it).
// A failed allocation returns null; callers report it, none throws.
#ifndef ZEL_TOOLS_ALLOCATION_H
#define ZEL_TOOLS_ALLOCATION_H

#include <cstddef>

struct Allocation {
    void *(*allocate)(size_t bytes);
    void (*release)(void *block);
};

// The hook in use; a test may assign it before the parts are created.
// Blocks are released through the hook that allocated them.
Allocation &toolAllocation();

#endif
