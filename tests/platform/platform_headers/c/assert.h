/* SPDX-License-Identifier: MIT */
/* Stand-in <assert.h> (see ../README): a failed check calls the target C
 * library's own handler, with the arguments its header passes:
 *   macOS    __assert_rtn(function, file, line, expression)
 *   FreeBSD  __assert(function, file, line, expression)
 *   MSVC     _wassert(expression, file, line), as wide strings */
#undef assert
#ifdef NDEBUG
#define assert(e) ((void)0)
#else
#ifdef __cplusplus
#define ZEL_STANDIN_C extern "C"
#else
#define ZEL_STANDIN_C
#endif
#if defined(__APPLE__)
ZEL_STANDIN_C void __assert_rtn(const char *function, const char *file, int line,
                                const char *expression) __attribute__((__noreturn__));
#define assert(e) \
    (__builtin_expect(!(e), 0) ? __assert_rtn(__func__, __FILE__, __LINE__, #e) : (void)0)
#elif defined(__FreeBSD__)
ZEL_STANDIN_C void __assert(const char *function, const char *file, int line,
                            const char *expression) __attribute__((__noreturn__));
#define assert(e) ((e) ? (void)0 : __assert(__func__, __FILE__, __LINE__, #e))
#elif defined(_MSC_VER)
#include <stddef.h>
ZEL_STANDIN_C void __cdecl _wassert(const wchar_t *expression, const wchar_t *file,
                                    unsigned line);
#define ZEL_STANDIN_WIDE_(s) L##s
#define ZEL_STANDIN_WIDE(s) ZEL_STANDIN_WIDE_(s)
#define assert(e)                                                                    \
    ((void)((!!(e)) || (_wassert(ZEL_STANDIN_WIDE(#e), ZEL_STANDIN_WIDE(__FILE__), \
                                 (unsigned)__LINE__),                              \
                        0)))
#else
#error "no stand-in assert handler for this target"
#endif
#endif
