// SPDX-License-Identifier: MIT
// counting.h - what the two counters share in their interface: the answer
// to adding one occurrence of a key, and the stages of a search that a
// caller may start early.  The report's counter keeps the module's table
// (table/key_counter.h), the counting modes' counter a seeded one
// (count/seeded_counter.h); the line loop drives either through these.
#ifndef ZEL_TOOLS_COUNT_COUNTING_H
#define ZEL_TOOLS_COUNT_COUNTING_H

#include "hashtab.hpp"

namespace counting {

// What adding one occurrence of a key did: counted a key seen before,
// entered a new one, or failed for want of memory (the counter says what
// it then keeps).
enum class Added { Again, New, OutOfMemory };

// The dependent loads of a search, in order, as the module's batched
// search names them: the key's own bytes, its home slot (and the counter's
// cache slot), the entry or record there, and the stored key.  Each stage
// reads what the one before loaded.  The line loop starts them with
// zel::searchInStages, the header's driver, so both counters are staged
// as the header's own batches are.
using Stage = zel::SearchStage;

}  // namespace counting

#endif
