// key_hash.h - the table's own hash of a key, computed by the module's
// block kernels (src/hash_kernels.h), so a line is hashed once, by the
// tool, for its cache and its prefetches, at the module's speed.
#ifndef ZEL_TOOLS_KEY_HASH_H
#define ZEL_TOOLS_KEY_HASH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// The hash of the NUL-terminated `key`: h = h * 31 + byte over its bytes.
// The kernels read the aligned blocks that hold the key's bytes and its
// NUL, which never leave the pages of the key's buffer; so the key must be
// terminated in its own buffer, as the reader's lines and the arena's
// copies are.  Never fails.
uint32_t keyHashOf(const char *key);

// The hash of `length` bytes, NUL-terminated after them.  Returns false
// when they hold a NUL, which no key may.
inline bool keyHash(const char *bytes, size_t length, uint32_t &hash) {
    if (std::memchr(bytes, '\0', length) != nullptr) return false;
    hash = keyHashOf(bytes);
    return true;
}

#endif
