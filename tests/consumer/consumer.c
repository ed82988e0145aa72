/* SPDX-License-Identifier: MIT */
/* A C program using the installed library. */
#include <stdio.h>
#include <hashtab.h>

int main(void) {
    zelHashTable table;
    int value = 42;
    if (zelHashTableInit(&table) != zelStatusSuccess) return 1;
    if (zelHashIntern(&table, "consumer", &value) != zelStatusSuccess) return 1;
    zelHashEntry **slot = zelHashSlot(&table, "consumer");
    /* Worked out before the release, because slot points into the table's array and the entry goes
       with it. The null test comes first, as an absent key yields an empty slot. */
    const int found = *slot != NULL && *(int *)(*slot)->value == 42;
    zelHashTableFree(&table);
    puts(found ? "c consumer: ok" : "c consumer: lost the key");
    return found ? 0 : 1;
}
