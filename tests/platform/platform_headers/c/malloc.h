/* SPDX-License-Identifier: MIT */
/* Stand-in <malloc.h> for the Microsoft C runtime (see ../README): clang's
 * <mm_malloc.h>, which the intrinsics headers include, names these two in
 * inline functions that the module does not call. */
#ifndef ZEL_STANDIN_MALLOC_H
#define ZEL_STANDIN_MALLOC_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void *__cdecl _aligned_malloc(size_t size, size_t alignment);
void __cdecl _aligned_free(void *block);
#ifdef __cplusplus
}
#endif
#endif
