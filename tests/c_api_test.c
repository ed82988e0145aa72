/* SPDX-License-Identifier: MIT */
/* The header as a C program sees it: all four functions, both records. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "hashtab.h"

/* Being one statement, it can be the unbraced body of a for loop. It returns 1 from the function
   that uses it, so a failure in main becomes the exit status. */
#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__,        \
                    __LINE__, #cond);                                      \
            return 1;                                                      \
        }                                                                  \
    } while (0)

int main(void) {
    static const char *const words[] = {"alpha", "beta", "gamma", "beta", ""};
    static int values[5];
    zelHashTable table;
    zelHashEntry **slot;
    char copy[8];
    size_t i;

    CHECK(sizeof(((zelHashEntry *)0)->value) == sizeof(void *));
    CHECK(offsetof(zelHashTable, entryCount) == 8);

    CHECK(zelHashTableInit(&table) == zelStatusSuccess);
    for (i = 0; i < 5; ++i)
        CHECK(zelHashIntern(&table, words[i], &values[i]) == zelStatusSuccess);
    /* Five calls leave four entries: the second "beta" succeeds without adding one, and the empty
       string counts as a key. */
    CHECK(table.entryCount == 4);

    /* The copy has its own address, so the search can only match it by its bytes. */
    strcpy(copy, "beta");
    slot = zelHashSlot(&table, copy);
    CHECK(*slot != NULL);
    /* Both "beta" literals may share one address, so only the value tells call 1 from call 3. */
    CHECK((*slot)->key == words[1]);
    CHECK((*slot)->value == &values[1]); /* the first value stays */
    CHECK(*zelHashSlot(&table, "delta") == NULL);

    zelHashTableFree(&table);
    CHECK(table.slots == NULL);
    /* A second release must be harmless, the first having left slots null. */
    zelHashTableFree(&table);
    puts("c api: ok");
    return 0;
}
