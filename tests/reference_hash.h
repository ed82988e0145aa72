// SPDX-License-Identifier: MIT
// reference_hash.h - the key hash as the interface defines it, written
// plainly (one byte per step) for the tests to check the module against.
#ifndef ZEL_TESTS_REFERENCE_HASH_H
#define ZEL_TESTS_REFERENCE_HASH_H

#include <cstdint>
#include <string>

// The hash of the bytes of `key` up to its NUL.
inline uint32_t referenceHash(const char *key) {
    uint32_t h = 0;
    for (; *key != '\0'; ++key) h = h * 31u + static_cast<unsigned char>(*key);
    return h;
}

// Keys hold no NUL, so a key's string and its C string hash alike.
inline uint32_t referenceHash(const std::string &key) { return referenceHash(key.c_str()); }

#endif
