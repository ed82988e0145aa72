// reference_hash.h - the key hash as the interface defines it, written
// plainly (one byte per step) for the tests to check the module against.
#ifndef ZEL_TESTS_REFERENCE_HASH_H
#define ZEL_TESTS_REFERENCE_HASH_H

#include <cstdint>
#include <string>

inline uint32_t referenceHash(const std::string &key) {
    uint32_t h = 0;
    for (unsigned char byte : key) h = h * 31u + byte;
    return h;
}

#endif
