/* SPDX-License-Identifier: MIT */
/* A plugin that carries its own copy of the module, kept private as the
 * README's vendoring recipe says (ZEL_HASHTAB_API defined empty, hidden
 * visibility), and exports privatePluginRun alone.  Several such plugins,
 * each with a copy that differs from the others, are loaded into one
 * program by private_host.c (tests/platform/adopter_builds.sh). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

#include "hashtab.h"

/* Where the loaded object that holds `function` starts, or null. */
static void *objectBase(void (*function)(void)) {
    Dl_info info;
    void *address;
    memcpy(&address, &function, sizeof address);
    return dladdr(address, &info) != 0 ? info.dli_fbase : NULL;
}

/* A function of this plugin's own, whatever else is loaded: it has no
 * name outside it (privatePluginRun has, in every plugin). */
static void inThisPlugin(void) {}

/* Enters a few keys and finds them again, then checks that each of the
 * module's functions, as this plugin's code reaches it, is the copy inside
 * this plugin: a call that binds by name to an object loaded before it
 * would reach that one's copy.  Returns null when all is right, else what
 * went wrong. */
__attribute__((visibility("default"))) const char *privatePluginRun(void) {
    static const char *const keys[] = {"alpha", "beta", "gamma", "delta"};
    static const struct {
        void (*function)(void);
        const char *elsewhere;
    } functions[] = {
        {(void (*)(void))zelHashTableInit, "zelHashTableInit reaches another object's copy"},
        {(void (*)(void))zelHashSlot, "zelHashSlot reaches another object's copy"},
        {(void (*)(void))zelHashIntern, "zelHashIntern reaches another object's copy"},
        {(void (*)(void))zelHashTableFree, "zelHashTableFree reaches another object's copy"},
    };
    void *const self = objectBase(inThisPlugin);
    const char *failure = NULL;
    zelHashTable table;
    size_t i;

    for (i = 0; i < sizeof functions / sizeof functions[0]; ++i) {
        if (self == NULL || objectBase(functions[i].function) != self) return functions[i].elsewhere;
    }
    if (zelHashTableInit(&table) != zelStatusSuccess) return "zelHashTableInit failed";
    for (i = 0; i < 4 && failure == NULL; ++i) {
        if (zelHashIntern(&table, keys[i], (void *)keys[i]) != zelStatusSuccess)
            failure = "zelHashIntern failed";
    }
    for (i = 0; i < 4 && failure == NULL; ++i) {
        zelHashEntry **slot = zelHashSlot(&table, keys[i]);
        if (*slot == NULL || (*slot)->value != keys[i]) failure = "a key was not found";
    }
    if (failure == NULL && table.entryCount != 4) failure = "the entry count is wrong";
    zelHashTableFree(&table);
    return failure;
}
