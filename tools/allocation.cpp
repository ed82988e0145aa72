// SPDX-License-Identifier: MIT
// allocation.cpp - see allocation.h.
#include "allocation.h"

#include <cstdlib>

Allocation &toolAllocation() {
    static Allocation hook{std::malloc, std::free};
    return hook;
}
