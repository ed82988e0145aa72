#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The module on musl (x86-64): compiled against musl's headers, linked into
# the C API test and the README example statically and through a shared
# library, and run, the shared programs by musl's own loader.
#
# Debian's musl-tools has musl's C headers and a musl-gcc wrapper for C, but
# no C++ library for musl.  The module is C++ that uses only <cassert>,
# <cstddef>, <cstdint>, <cstdlib> and <cstring>, so it is compiled by g++
# with -nostdinc and these include directories, in this order:
#   tests/platform/platform_headers/cxx   five C++ wrappers that include the C header
#                                and bring its few names into std
#   /usr/include/x86_64-linux-musl   musl's C headers
#   g++'s own include directory  the x86 intrinsics headers
# No glibc header is seen, so __GLIBC__ is undefined, as with a compiler
# built for musl, and the kernel is chosen at compile time.
#
#   tests/platform/musl_check.sh [BUILD_DIR]    default build/musl
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. tests/platform/platform_lib.sh
. cmake/module_facts.sh
out=${1:-build/musl}
rm -rf "$out" && mkdir -p "$out"

musl_include=/usr/include/x86_64-linux-musl
musl_loader=/lib/ld-musl-x86_64.so.1
warnings=(-Wall -Wextra -Wpedantic -Wundef -Werror)

# compile_module OBJECT [FLAGS...]
compile_module() {
  local object=$1
  shift
  g++ -std=c++17 -O2 -fPIC "${module_flags[@]}" "${module_gcc_flags[@]}" \
    "${module_definitions[@]/#/-D}" "${warnings[@]}" -nostdinc \
    -I tests/platform/platform_headers/cxx -isystem "$musl_include" \
    -isystem "$(g++ -print-file-name=include)" -Isrc "$@" -c src/hashtab.cpp -o "$object"
  cmake -DNM=nm -DFILE="$object" -DMODE=object -P tests/check_exports.cmake
  # No load-time choice on musl: the processor detection must not be used.
  if nm -u "$object" | grep -q __cpu_; then
    echo "$object chooses its kernel at load time, which musl cannot run" >&2
    return 1
  fi
}

compile_module "$out/hashtab.o"
# A build that targets AVX2 takes the AVX2 kernel, still without state.
compile_module "$out/hashtab-v3.o" -march=x86-64-v3

ar rcs "$out/libhashtab.a" "$out/hashtab.o"
musl-gcc -shared -o "$out/libhashtab.so.1" -Wl,-soname,libhashtab.so.1 \
  -Wl,--version-script=cmake/hashtab.map -Wl,--no-undefined "$out/hashtab.o"
cmake -DNM=nm -DFILE="$out/libhashtab.so.1" -DMODE=dynamic -P tests/check_exports.cmake

for program in c_api_test readme_example; do
  musl-gcc -std=c11 -O2 "${warnings[@]}" -Isrc -static "tests/$program.c" \
    "$out/libhashtab.a" -o "$out/$program-static"
  musl-gcc -std=c11 -O2 "${warnings[@]}" -Isrc -DZEL_HASHTAB_SHARED "tests/$program.c" \
    "$out/libhashtab.so.1" -Wl,-rpath,"$root/$out" -o "$out/$program-shared"
done
expect_no_irelative "$out/libhashtab.so.1" "$out"/*-static "$out"/*-shared

# The shared programs name musl's loader, which finds libhashtab.so.1.
for program in "$out"/*-shared; do
  readelf -lW "$program" | grep -q "interpreter: $musl_loader\]" ||
    { echo "$program is not loaded by $musl_loader" >&2; exit 1; }
done
"$musl_loader" --list "$out/c_api_test-shared" | grep -q "libhashtab.so.1 => $root/$out/" ||
  { echo "musl's loader does not resolve libhashtab.so.1" >&2; exit 1; }

for linkage in static shared; do
  "$out/c_api_test-$linkage"
  expect_readme_output "$out/readme_example-$linkage"
done
echo "musl: module, static and shared programs pass"
