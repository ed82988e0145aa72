/* SPDX-License-Identifier: MIT */
/* Stand-in <string.h> (see ../README): what the module calls, and memset,
 * which compilers make of the zeroing of a slot array. */
#ifndef ZEL_STANDIN_STRING_H
#define ZEL_STANDIN_STRING_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
int strcmp(const char *a, const char *b);
void *memset(void *block, int byte, size_t size);
void *memcpy(void *to, const void *from, size_t size);
#ifdef __cplusplus
}
#endif
#endif
