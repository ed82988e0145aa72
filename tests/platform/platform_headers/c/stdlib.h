/* SPDX-License-Identifier: MIT */
/* Stand-in <stdlib.h> for targets whose C library is not here (see
 * ../README): the two functions the module calls. */
#ifndef ZEL_STANDIN_STDLIB_H
#define ZEL_STANDIN_STDLIB_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void *malloc(size_t size);
void free(void *block);
#ifdef __cplusplus
}
#endif
#endif
