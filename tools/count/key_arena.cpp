// SPDX-License-Identifier: MIT
// key_arena.cpp - see key_arena.h.
#include "count/key_arena.h"

#include <cstdint>
#include <cstring>

// Each block starts with this header; the blocks form a list for release.
struct alignas(std::max_align_t) KeyArena::Block {
    Block *next;
};

KeyArena::KeyArena(size_t blockSize) : allocation_(toolAllocation()), blockSize_(blockSize) {}

KeyArena::~KeyArena() {
    while (blocks_ != nullptr) {
        Block *next = blocks_->next;
        allocation_.release(blocks_);
        blocks_ = next;
    }
}

// Allocates a block with `size` usable bytes and links it into the list:
// first when it becomes the ordinary block, else behind the ordinary block,
// which keeps serving small requests.  Returns its usable space, or null
// when the allocation fails.
char *KeyArena::allocateBlock(size_t size, bool ordinary) {
    if (size > SIZE_MAX - sizeof(Block)) return nullptr;
    auto *block = static_cast<Block *>(allocation_.allocate(sizeof(Block) + size));
    if (block == nullptr) return nullptr;
    reserved_ += sizeof(Block) + size;
    Block **link = ordinary || blocks_ == nullptr ? &blocks_ : &blocks_->next;
    block->next = *link;
    *link = block;
    return reinterpret_cast<char *>(block + 1);
}

void *KeyArena::allocate(size_t size, size_t alignment) {
    if (next_ != nullptr) {
        const size_t padding = (0 - reinterpret_cast<uintptr_t>(next_)) & (alignment - 1);
        const auto room = static_cast<size_t>(end_ - next_);
        if (padding <= room && size <= room - padding) {
            char *const space = next_ + padding;
            next_ = space + size;
            return space;
        }
    }
    // Block starts are aligned for any type, so a fresh block needs no padding.
    const size_t usable = blockSize_ - sizeof(Block);
    if (size > usable / 4) return allocateBlock(size, false);
    char *const space = allocateBlock(usable, true);
    if (space == nullptr) return nullptr;
    next_ = space + size;
    end_ = space + usable;
    return space;
}

const char *KeyArena::copyKey(const char *bytes, size_t length) {
    if (length == SIZE_MAX) return nullptr;
    auto *copy = static_cast<char *>(allocate(length + 1, 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}
