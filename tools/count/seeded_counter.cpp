// SPDX-License-Identifier: MIT
// seeded_counter.cpp - see seeded_counter.h.
#include "count/seeded_counter.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kFirstSlotCount = 1024;

uint64_t *zeroedSlots(const Allocation &allocation, size_t count) {
    if (count > SIZE_MAX / sizeof(uint64_t)) return nullptr;
    auto *const slots = static_cast<uint64_t *>(allocation.allocate(count * sizeof(uint64_t)));
    if (slots != nullptr) std::memset(slots, 0, count * sizeof(uint64_t));
    return slots;
}

}  // namespace

SeededCounter::SeededCounter(bool foldCase, bool keepCounts)
    : secret_(seeded_hash::randomSecret()),
      foldCase_(foldCase),
      keepCounts_(keepCounts),
      allocation_(toolAllocation()),
      slots_(zeroedSlots(allocation_, kFirstSlotCount)),
      mask_(kFirstSlotCount - 1) {
    if (slots_ == nullptr) throw std::bad_alloc();
}

SeededCounter::~SeededCounter() {
    allocation_.release(slots_);
    for (Record *block : blocks_) allocation_.release(block);
}

bool SeededCounter::sameFolded(const char *stored, const char *key, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (foldedAscii(stored[i]) != foldedAscii(key[i])) return false;
    return true;
}

// Doubles the slots and enters every key again from its hash bits.
// Returns false when out of memory, the table as before.
bool SeededCounter::grow() {
    const size_t slotCount = size_t{mask_} + 1;
    // 2^32 slots at most, as the home is 32 hash bits; and the doubled
    // array's size must fit size_t (32-bit targets).
    if (slotCount > UINT32_MAX / 2 + 1 || slotCount > SIZE_MAX / 2 / sizeof(uint64_t)) return false;
    uint64_t *const slots = zeroedSlots(allocation_, slotCount * 2);
    if (slots == nullptr) return false;
    const auto mask = static_cast<uint32_t>(slotCount * 2 - 1);
    for (size_t i = 0; i < slotCount; ++i) {
        if (slots_[i] == 0) continue;
        uint32_t at = static_cast<uint32_t>(slots_[i] >> 32) & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = slots_[i];
    }
    allocation_.release(slots_);
    slots_ = slots;
    mask_ = mask;
    return true;
}

// What a new key's record points at: its line, with its built key after
// it, as a copy in the arena or the lasting line itself; or for a lasting
// line with a built key, that key, held where it is or copied.  Null when
// out of memory.
const char *SeededCounter::keepLine(const KeptLine &kept, size_t keyLength) {
    if (kept.builtKey == nullptr) return kept.lasting ? kept.line : arena_.copyKey(kept.line, kept.lineLength);
    if (kept.lasting) return kept.builtKeyLasting ? kept.builtKey : arena_.copyKey(kept.builtKey, keyLength);
    if (kept.lineLength > SIZE_MAX / 2 - keyLength - 2) return nullptr;
    auto *const copy = static_cast<char *>(arena_.allocate(kept.lineLength + keyLength + 2, 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, kept.line, kept.lineLength);
    copy[kept.lineLength] = '\0';
    std::memcpy(copy + kept.lineLength + 1, kept.builtKey, keyLength);
    copy[kept.lineLength + 1 + keyLength] = '\0';
    return copy;
}

const char *SeededCounter::lineApart(size_t index) const {
    const auto apart =
        std::lower_bound(linesApart_.begin(), linesApart_.end(), index,
                         [](const std::pair<size_t, const char *> &held, size_t i) { return held.first < i; });
    return apart != linesApart_.end() && apart->first == index ? apart->second : record(index).line;
}

SeededCounter::Added SeededCounter::addFromTable(RecentKeys::Slot &cached, const char *key, size_t length,
                                                 uint64_t hash, uint64_t head, const KeptLine &kept) {
    const auto bits = static_cast<uint32_t>(hash);
    uint32_t at = bits & mask_;
    for (uint64_t slot; (slot = slots_[at]) != 0; at = (at + 1) & mask_) {
        if (static_cast<uint32_t>(slot >> 32) != bits) continue;
        const size_t index = static_cast<uint32_t>(slot) - 1;
        Record &r = record(index);
        if (r.keyLength == length && sameKey(r.line + r.keyOffset, key, length)) {
            RecentKeys::remember(cached, r.line + r.keyOffset, length, head, index);
            if (keepCounts_) ++r.count;
            return Added::Again;
        }
    }
    // A new key: room for its record, its line, then its slot.  Where the
    // key sits in its line and its length fit the record's 32 bits.
    const bool apart = kept.builtKey != nullptr && kept.lasting;
    const size_t keyOffset = apart ? 0 : kept.builtKey != nullptr ? kept.lineLength + 1 : kept.keyOffset;
    if (kept.lineLength > UINT32_MAX || keyOffset > UINT32_MAX || size_ == UINT32_MAX - 1) return Added::OutOfMemory;
    if (size_ == blocks_.size() << kBlockBits) {
        auto *const block = static_cast<Record *>(allocation_.allocate(sizeof(Record) << kBlockBits));
        if (block == nullptr) return Added::OutOfMemory;
        try {
            blocks_.push_back(block);
        } catch (const std::bad_alloc &) {
            allocation_.release(block);
            return Added::OutOfMemory;
        }
    }
    const char *const copy = keepLine(kept, length);
    if (copy == nullptr) return Added::OutOfMemory;
    if (apart) {
        try {
            linesApart_.emplace_back(size_, kept.line);
        } catch (const std::bad_alloc &) {
            return Added::OutOfMemory;
        }
    }
    if ((size_ + 1) * 2 > size_t{mask_} + 1) {
        if (!grow()) {
            if (apart) linesApart_.pop_back();
            return Added::OutOfMemory;
        }
        at = bits & mask_;
        while (slots_[at] != 0) at = (at + 1) & mask_;
    }
    const size_t index = size_++;
    record(index) = {copy, static_cast<uint32_t>(keyOffset), static_cast<uint32_t>(length), 1};
    slots_[at] = uint64_t{bits} << 32 | (index + 1);
    RecentKeys::remember(cached, copy + keyOffset, length, head, index);
    return Added::New;
}
