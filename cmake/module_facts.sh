# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2034  # read by the scripts that source it
# The module's facts, written once: what it exports, its kernels, what it is
# compiled with and what it may call.  Each NAME=(WORD...) line is
#   - a bash array for the shell checks that source this file
#     (tests/platform/compile_check.sh, musl_check.sh, wasi_check.sh,
#     adopter_builds.sh, kernel_of.sh, deb_install_test.sh, ...);
#   - the CMake list HASHTAB_NAME, through cmake/module_facts.cmake, for the
#     build, the tests and tests/check_exports.cmake;
#   - the Python list facts["NAME"], through cmake/module_facts.py, for
#     tests/platform/kernel_blocks.py and tests/fact_copies.py.
# One line each, words without quotes.  The copies that cannot read this
# file (a C header, the linker map, the Debian symbols file, the manual
# pages) are held to it by tests/fact_copies.py, a test of the suite.

# The functions the library exports, each NAME@NODE: its name and the
# version node of the linker map that holds it.  Nothing else leaves the
# module.  cmake/hashtab.map and debian/libhashtab1.symbols list the same;
# each function has its manual page, man/NAME.3.
module_exports=(zelHashTableInit@HASHTAB_1 zelHashSlot@HASHTAB_1 zelHashIntern@HASHTAB_1 zelHashTableFree@HASHTAB_1)

# The hash kernels, in the order of their ZEL_HASHTAB_KERNEL values 0, 1,
# 2, 3 (src/hash_kernels.h defines them; which kernel runs where is the
# table at its top).  Each word is the value CMake's HASHTAB_KERNEL takes;
# in upper case it ends the macro's name (sse2: ZEL_HASHTAB_KERNEL_SSE2).
# auto, the default, is the table's own choice.
kernel_values=(auto portable sse2 avx2)
# The kernels' functions in namespace zel_hash, in the same order, which
# the checks find in an object's symbols (- for auto, which is no kernel).
kernel_functions=(- hashPortable hashSse2 hashAvx2)
# The kernels that every x86-64 processor runs: on x86-64 the module's
# suite runs once more with each of them pinned (tests/CMakeLists.txt).
kernel_pinned_in_tests=(portable sse2)
# Where the kernel is chosen at load time: the module's two local indirect
# functions, and the AVX2 versions of its calls that they may bind, which
# tests/platform/kernel_blocks.py counts (src/hashtab.cpp).
kernel_load_time_functions=(zel_hashtab_slot_for_cpu zel_hashtab_intern_for_cpu)
kernel_avx2_calls=(slotAvx2 internAvx2)

# The mark of the module's own build, which the header turns into the
# export attributes: a definition on every compiler.
module_definitions=(ZEL_HASHTAB_BUILDING)
# Compile options with GCC and clang: no C++ runtime (no exceptions, no
# RTTI), and only the exported functions visible.
module_flags=(-fno-exceptions -fno-rtti -fvisibility=hidden)
# GCC only: the full key comparison stays a call to strcmp on every target.
# GCC expands it inline on some (s390x at -O2), and the tests' seam counts
# the calls.
module_gcc_flags=(-fno-builtin-strcmp)

# The calls the module may make, which the build's export tests and every
# platform check hold each object to (its undefined symbols, at -O0, -O2
# and -O3).  On every target: malloc for every entry record and slot array
# (never calloc, whatever the optimisation level, so that a heap that
# provides only malloc and free serves it), free, strcmp for the full key
# comparison, and the memset that compilers make of zeroing a new slot
# array.  Where the loader picks the kernel, the processor is tested with
# the CPUID and XGETBV instructions inline, so nothing more.
module_calls=(malloc free strcmp memset)
# Beside those, per target, assert's handler, in debug builds only (NDEBUG
# removes the checks).  Built here with GNU toolchains (Linux glibc and
# musl, wasm32-wasi, MinGW): glibc's and musl's handler, the linker's
# _GLOBAL_OFFSET_TABLE_ that 32-bit x86 PIC code names, wasm32's
# __stack_pointer global that a function with a stack frame names (the
# enlargement walk's staged arrays), and on Windows the MSVC runtime's
# handler (msvcrt or UCRT) through the import table;
module_calls_gnu=(__assert_fail _GLOBAL_OFFSET_TABLE_ __stack_pointer __imp__assert __imp__wassert)
# FreeBSD;
module_calls_freebsd=(__assert)
# macOS (the names then take Darwin's underscore), and on arm64 the bzero
# that the compiler makes of the zeroing there;
module_calls_darwin=(__assert_rtn)
module_calls_darwin_arm64=(bzero)
# the Microsoft C runtime.
module_calls_msvc=(_wassert)
