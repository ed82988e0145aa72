# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034  # read by the scripts that source it
# What the module is compiled with and what it may call, written once.  Each
# NAME=(WORD...) line is a bash array for the shell checks that source this
# file (tests/platform/compile_check.sh, musl_check.sh, wasi_check.sh) and,
# through cmake/module_facts.cmake, the CMake list HASHTAB_NAME for
# hashtab_module_object and tests/check_exports.cmake.  One line each,
# words without quotes.

# The mark of the module's own build, which the header turns into the
# export attributes: a definition on every compiler.
module_definitions=(ZEL_HASHTAB_BUILDING)
# Compile options with GCC and clang: no C++ runtime (no exceptions, no
# RTTI), and only the four functions visible.
module_flags=(-fno-exceptions -fno-rtti -fvisibility=hidden)
# GCC only: the full key comparison stays a call to strcmp on every target.
# GCC expands it inline on some (s390x at -O2), and the tests' seam counts
# the calls.
module_gcc_flags=(-fno-builtin-strcmp)

# The calls the module may make on every target: the heap (malloc and free
# only, so that a heap that provides nothing more serves it), the full key
# comparison, and the memset that compilers make of zeroing a slot array.
module_calls=(malloc free strcmp memset)
# Beside those, per target, assert's handler (where the loader picks the
# kernel, the processor is tested with CPUID inline, so nothing more):
# built here with GNU toolchains (Linux glibc and musl, wasm32-wasi, MinGW):
# glibc's and musl's handler, the linker's
# _GLOBAL_OFFSET_TABLE_ that 32-bit x86 PIC code names, and on Windows the
# MSVC runtime's handler (msvcrt or UCRT) through the import table;
module_calls_gnu=(__assert_fail _GLOBAL_OFFSET_TABLE_ __imp__assert __imp__wassert)
# FreeBSD;
module_calls_freebsd=(__assert)
# macOS (the names then take Darwin's underscore), and on arm64 the bzero
# that the compiler makes of the zeroing there;
module_calls_darwin=(__assert_rtn)
module_calls_darwin_arm64=(bzero)
# the Microsoft C runtime.
module_calls_msvc=(_wassert)
