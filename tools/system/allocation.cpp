// SPDX-License-Identifier: MIT
// allocation.cpp - see allocation.h.
#include "system/allocation.h"

#include <cstdlib>

Allocation &toolAllocation() {
    static Allocation hook{std::malloc, std::free, std::realloc};
    return hook;
}
