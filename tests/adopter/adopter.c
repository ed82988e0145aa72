/* SPDX-License-Identifier: MIT */
/* A C program as adopters write one: four threads, each with a table of its
 * own, keys built on the heap, lookups through copies held in other
 * buffers.  Built with the module under every flag set of
 * tests/platform/adopter_builds.sh; exits 0 when every result is right. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hashtab.h"

enum { kThreads = 4, kKeys = 3000 };

/* One record a thread, its name written before the threads start and read
 * by the next thread, its count written by its own thread as it goes.  A
 * name and a count share an aligned block, which the kernels read whole;
 * the count never changes a hash, so no sanitizer may report the read. */
struct Record {
    char name[8];
    unsigned count;
} __attribute__((aligned(16)));
static struct Record records[kThreads];

/* Writes "t<thread>-<i>" (at most 16 bytes with the NUL) into `out`: the
 * digits by hand, so the program needs nothing of the C library but
 * malloc, free and strcmp on its checked paths. */
static void keyText(char *out, int thread, int i) {
    char digits[12];
    int n = 0;
    *out++ = 't';
    *out++ = (char)('0' + thread);
    *out++ = '-';
    do {
        digits[n++] = (char)('0' + i % 10);
        i /= 10;
    } while (i != 0);
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
}

/* The work of one thread; returns null when every check passed, or the
 * name of the first that failed. */
static void *run(void *arg) {
    const int thread = (int)(size_t)arg;
    char **keys = malloc(kKeys * sizeof *keys);
    zelHashTable table;
    const char *failure = NULL;
    int i, made = 0;

    if (keys == NULL) return "key array";
    if (zelHashTableInit(&table) != zelStatusSuccess) failure = "init";
    /* Each key in a heap block of its own size, as strdup would make it:
     * the kernels read around it within its aligned blocks. */
    for (i = 0; i < kKeys && failure == NULL; ++i) {
        char text[16];
        keyText(text, thread, i);
        keys[i] = malloc(strlen(text) + 1);
        if (keys[i] == NULL) {
            failure = "key allocation";
            break;
        }
        ++made;
        memcpy(keys[i], text, strlen(text) + 1);
        if (zelHashIntern(&table, keys[i], &keys[i]) != zelStatusSuccess) failure = "intern";
    }
    if (failure == NULL && table.entryCount != kKeys) failure = "entry count";
    /* Every key again, from a buffer on the stack at each of 16 offsets:
     * found, with the first value; a second intern changes nothing. */
    for (i = 0; i < kKeys && failure == NULL; ++i) {
        char buffer[32];
        char *copy = buffer + i % 16;
        zelHashEntry **slot;
        keyText(copy, thread, i);
        slot = zelHashSlot(&table, copy);
        if (*slot == NULL || strcmp((*slot)->key, copy) != 0 || (*slot)->value != &keys[i])
            failure = "lookup";
        else if (zelHashIntern(&table, copy, NULL) != zelStatusSuccess ||
                 table.entryCount != kKeys || (*zelHashSlot(&table, copy))->value != &keys[i])
            failure = "second intern";
    }
    /* Keys of another thread's names are absent, among them the next
     * thread's record name, read while that thread counts beside it. */
    for (i = 0; i < kKeys && failure == NULL; ++i) {
        char other[16];
        keyText(other, thread + kThreads, i);
        ++records[thread].count;
        if (*zelHashSlot(&table, other) != NULL ||
            *zelHashSlot(&table, records[(thread + 1) % kThreads].name) != NULL)
            failure = "absent key found";
    }
    zelHashTableFree(&table);
    for (i = 0; i < made; ++i) free(keys[i]);
    free(keys);
    return (void *)failure;
}

int main(void) {
    pthread_t threads[kThreads];
    int i, failed = 0;
    for (i = 0; i < kThreads; ++i) keyText(records[i].name, i + 2 * kThreads, 0);
    for (i = 0; i < kThreads; ++i) {
        if (pthread_create(&threads[i], NULL, run, (void *)(size_t)i) != 0) {
            fprintf(stderr, "adopter: cannot start thread %d\n", i);
            return 1;
        }
    }
    for (i = 0; i < kThreads; ++i) {
        void *failure;
        pthread_join(threads[i], &failure);
        if (failure != NULL) {
            fprintf(stderr, "adopter: thread %d: %s failed\n", i, (const char *)failure);
            failed = 1;
        }
    }
    return failed;
}
