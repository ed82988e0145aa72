// SPDX-License-Identifier: MIT
// sample_keys.h - the key set internstat --sample reports on.
#ifndef ZEL_TOOLS_SAMPLE_KEYS_H
#define ZEL_TOOLS_SAMPLE_KEYS_H

#include <string>

// Returns a few thousand identifiers, one per line, in the styles a C or C++
// code base mixes: camelCase functions, snake_case helpers, k-prefixed
// constants, member names and a few dotted paths.  Some of them share a full
// hash with another (for example the "Aa"/"BB" and "Ea"/"FB" pairs, which
// hash alike at the same position), and a few occur more than once, as real
// symbol lists do.
std::string sampleKeyLines();

#endif
