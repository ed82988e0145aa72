/* SPDX-License-Identifier: MIT */
/*
 * The version a caller reads from hashtab.h is the one the build gives the
 * library and the packages: CMake's project version, which the build takes
 * from the header, and the Debian package's (debian/changelog).  Built with
 * both as strings.  HASHTAB_VERSION's arithmetic is checked as it compiles.
 */
#include <stdio.h>
#include <string.h>

#include "hashtab.h"

/* HASHTAB_VERSION is one value in callers' expressions and in #if, where
 * they test it: an operator beside it must not reach inside it. */
#if HASHTAB_VERSION / 100 != HASHTAB_VERSION_MAJOR * 100 + HASHTAB_VERSION_MINOR || \
    HASHTAB_VERSION % 100 != HASHTAB_VERSION_PATCH
#error "HASHTAB_VERSION does not work as one value in an expression"
#endif

int main(void) {
    static const char *const expected[] = {HASHTAB_PROJECT_VERSION, HASHTAB_DEBIAN_VERSION};
    static const char *const source[] = {"the CMake project", "debian/changelog"};
    char header[32];
    size_t i;
    int failed = 0;

    snprintf(header, sizeof header, "%d.%d.%d", HASHTAB_VERSION_MAJOR, HASHTAB_VERSION_MINOR,
             HASHTAB_VERSION_PATCH);
    for (i = 0; i < 2; ++i) {
        if (strcmp(header, expected[i]) != 0) {
            fprintf(stderr, "hashtab.h says %s, %s says %s\n", header, source[i], expected[i]);
            failed = 1;
        }
    }
    if (HASHTAB_VERSION != HASHTAB_VERSION_MAJOR * 10000 + HASHTAB_VERSION_MINOR * 100 +
                              HASHTAB_VERSION_PATCH ||
        HASHTAB_VERSION_MINOR > 99 || HASHTAB_VERSION_PATCH > 99) {
        fprintf(stderr, "HASHTAB_VERSION %d does not order %s\n", HASHTAB_VERSION, header);
        failed = 1;
    }
    printf("version %s (%d)\n", header, HASHTAB_VERSION);
    return failed;
}
