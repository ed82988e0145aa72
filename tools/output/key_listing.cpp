// SPDX-License-Identifier: MIT
// key_listing.cpp - see key_listing.h.
#include "output/key_listing.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Writes one record: an optional count and tab, then the key or the whole line, then endRecord(),
// which also flushes when the buffer works record by record.
void writeLine(const SeededCounter &counter, size_t index, const KeyListing &listing, OutputBuffer &out) {
    if (listing.withCount) {
        char digits[24];
        char *first = std::end(digits);
        *--first = '\t';
        uint64_t count = counter.count(index);
        // Digits are laid down from the back of the array, in front of the tab: 407 stores 7, then
        // 0, then 4. Testing after the body gives a count of 0 its digit, and the 20 digits of the
        // largest uint64_t still fit beside the tab.
        do {
            *--first = static_cast<char>('0' + count % 10);
            count /= 10;
        } while (count != 0);
        out.append(first, static_cast<size_t>(std::end(digits) - first));
    }
    if (listing.onlyKey) {
        out.append(counter.key(index), counter.keyLength(index));
    } else {
        const char *const line = counter.line(index);
        out.append(line, std::strlen(line));
    }
    out.endRecord(listing.terminator);
}

}  // namespace

void writeKeys(const SeededCounter &counter, const KeyListing &listing, OutputBuffer &out) {
    std::vector<uint32_t> kept;
    for (size_t i = 0; i < counter.size(); ++i) {
        const uint64_t count = counter.count(i);
        if (count >= listing.minCount && count <= listing.maxCount) kept.push_back(static_cast<uint32_t>(i));
    }
    // The minimum is taken in 64 bits, so the default UINT64_MAX becomes the number of kept keys.
    const auto shown = static_cast<size_t>(std::min<uint64_t>(listing.most, kept.size()));
    if (listing.byCount) {
        // Only the first `shown` places end up sorted; what lies behind them has no set order and
        // isn't printed.
        std::partial_sort(kept.begin(), kept.begin() + static_cast<ptrdiff_t>(shown), kept.end(),
                          [&counter](uint32_t a, uint32_t b) {
                              const uint64_t ca = counter.count(a), cb = counter.count(b);
                              return ca != cb ? ca > cb : a < b;
                          });
    }
    for (size_t i = 0; i < shown; ++i) writeLine(counter, kept[i], listing, out);
}
