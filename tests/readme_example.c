/* SPDX-License-Identifier: MIT */
#include <stdio.h>
#include "hashtab.h"

int main(void) {
    static int ids[] = {1, 2, 3};
    zelHashTable table;
    if (zelHashTableInit(&table) != zelStatusSuccess) return 1;

    zelHashIntern(&table, "width", &ids[0]);
    zelHashIntern(&table, "height", &ids[1]);
    zelHashIntern(&table, "width", &ids[2]);  /* already there: first value stays */

    char key[] = "width";                     /* any buffer with the same bytes */
    zelHashEntry **slot = zelHashSlot(&table, key);
    /* zelHashSlot gives the address of a slot, not an entry: an empty slot means the key is
       absent, and subtracting table.slots from the address gives the slot's index. */
    if (*slot != NULL)
        printf("%s -> %d in slot %ld of %u\n", (*slot)->key, *(int *)(*slot)->value,
               (long)(slot - table.slots), table.slotCount);
    printf("absent: %s\n", *zelHashSlot(&table, "depth") ? "no" : "yes");
    /* Prints 2, since the second "width" added no entry. */
    printf("entries: %u\n", table.entryCount);

    zelHashTableFree(&table);
    return 0;
}
