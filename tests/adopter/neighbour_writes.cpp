// SPDX-License-Identifier: MIT
// Keys that share their aligned block with bytes another thread writes, for
// valgrind's race detectors (tests/platform/valgrind_check.sh runs it under
// helgrind and DRD).  Each key is two bytes and its NUL within the first
// four bytes of a 32-byte block: one key just after a byte the writer
// thread writes, one just before; so every kernel's first word or block
// holds a written byte, whatever its size.  The writer writes one pair of
// keys' neighbours before the lookups and another pair's after them.  The
// two threads are ordered through a pipe, which helgrind and DRD do not
// take as synchronisation, so any read of a written byte is reported: in
// the first order at the read, with the reader's stack; in the second at
// the write, with the writer's stack only.
//
//   neighbour_writes module     the lookups go through the module, which
//                               must read no written byte: no report
//   neighbour_writes kernels    every kernel hashes the keys itself: the
//                               reports the module must avoid, in both
//                               orders
// Exits 0 when every hash and lookup is right.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "hash_kernel_list.h"
#include "hashtab.h"
#include "reference_hash.h"

namespace {

struct alignas(32) KeyBlock {
    char bytes[32];
};
// A key of two bytes in a block of its own, and the byte of the block that
// the writer thread writes: just before the key or just after its NUL.
enum Place { kWrittenBefore, kWrittenAfter };
struct Neighboured {
    KeyBlock block;
    char *key() { return block.bytes + (place == kWrittenBefore ? 1 : 0); }
    char *written() { return block.bytes + (place == kWrittenBefore ? 0 : 3); }
    Place place;
};

// The keys whose neighbours are written before the lookups, then those
// written after.
Neighboured writtenFirst[2] = {{{}, kWrittenBefore}, {{}, kWrittenAfter}};
Neighboured writtenSecond[2] = {{{}, kWrittenBefore}, {{}, kWrittenAfter}};

bool throughModule = true;
int readerToWriter[2], writerToReader[2];

void notify(int fd) {
    const char byte = 1;
    if (write(fd, &byte, 1) != 1) std::perror("neighbour_writes: pipe write");
}
void waitFor(int fd) {
    char byte;
    if (read(fd, &byte, 1) != 1) std::perror("neighbour_writes: pipe read");
}

void *writer(void *) {
    for (Neighboured &n : writtenFirst) *n.written() = 'w';
    notify(writerToReader[1]);
    waitFor(readerToWriter[0]);
    for (Neighboured &n : writtenSecond) *n.written() = 'w';
    return nullptr;
}

// Hashes and looks up the pair's keys; returns false on a wrong result.
bool lookUp(Neighboured (&pair)[2], zelHashTable *table) {
    bool right = true;
    for (Neighboured &n : pair) {
        const char *key = n.key();
        if (throughModule) {
            right &= zelHashIntern(table, key, &n) == zelStatusSuccess;
            zelHashEntry *entry = *zelHashSlot(table, key);
            right &= entry != nullptr && entry->value == &n;
        } else {
            for (const HashKernel &kernel : hashKernels())
                right &= kernel.hash(key) == referenceHash(key);
        }
    }
    return right;
}

}  // namespace

int main(int argc, char **argv) {
    const bool known = argc == 2 && (std::strcmp(argv[1], "module") == 0 ||
                                     std::strcmp(argv[1], "kernels") == 0);
    if (!known) {
        std::fprintf(stderr, "usage: neighbour_writes module|kernels\n");
        return 2;
    }
    throughModule = std::strcmp(argv[1], "module") == 0;
    const char *const texts[] = {"ab", "cd", "ef", "gh"};
    Neighboured *all[] = {&writtenFirst[0], &writtenFirst[1], &writtenSecond[0], &writtenSecond[1]};
    for (int i = 0; i < 4; ++i) std::memcpy(all[i]->key(), texts[i], 3);
    zelHashTable table;
    if (pipe(readerToWriter) != 0 || pipe(writerToReader) != 0 || zelHashTableInit(&table) != 0) {
        std::perror("neighbour_writes: set-up");
        return 1;
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, writer, nullptr) != 0) return 1;
    waitFor(writerToReader[0]);
    bool right = lookUp(writtenFirst, &table);
    right &= lookUp(writtenSecond, &table);
    notify(readerToWriter[1]);
    pthread_join(thread, nullptr);
    zelHashTableFree(&table);
    if (!right) std::fprintf(stderr, "neighbour_writes: a hash or a lookup is wrong\n");
    return right ? 0 : 1;
}
