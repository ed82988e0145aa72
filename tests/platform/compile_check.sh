#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compile checks for targets that cannot run here: clang for macOS (x86-64
# and arm64), Windows with the Microsoft C runtime (the GNU-style driver and
# clang-cl, once with /arch:AVX2) and FreeBSD 13; and GCC with -Wundef for
# the Linux targets.  For each, the module at
# -O2 with every warning an error, -Wundef included, and hashtab.h compiled
# as C; then the object's symbols: it defines the exported functions and
# nothing else global, and calls only what cmake/module_facts.sh allows,
# under that target's names.  With no SDK here, the C headers are the project's stand-ins
# (tests/platform/platform_headers); <stddef.h>, <stdint.h> and the intrinsics are
# clang's own.
#
#   tests/platform/compile_check.sh [BUILD_DIR]    default build/compile
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${1:-build/compile}
rm -rf "$out" && mkdir -p "$out"
headers=tests/platform/platform_headers
. cmake/module_facts.sh
clang=clang-14 nm=llvm-nm-14 objdump=llvm-objdump-14 readelf=llvm-readelf-14
warnings=(-Wall -Wextra -Wpedantic -Werror -Wundef)

# check_symbols OBJECT PREFIX EXTRA... : the global definitions are the
# exported functions (with the target's PREFIX) and, on COFF, constants the
# compiler names by their contents; every undefined symbol is one of
# module_calls or the target's EXTRA calls, with the PREFIX; and the full key
# comparison is a call to strcmp.
check_symbols() {
  local object=$1 prefix=$2
  shift 2
  local names=("${module_calls[@]}" "$@")
  local allowed=" ${names[*]/#/$prefix} " functions name
  functions=$("$nm" -g --defined-only "$object" | awk '$2 == "T" { print $3 }' | sort | xargs)
  local exports=("${module_exports[@]%@*}") expected
  expected=$(printf "$prefix%s\n" "${exports[@]}" | sort | xargs)
  [[ $functions == "$expected" ]] ||
    { echo "$object defines the functions [$functions], expected [$expected]" >&2; return 1; }
  # String literals (??_C@) and vector constants (__xmm@, __ymm@) are
  # COMDAT data that MSVC-mode compilers make global so that equal ones merge.
  while read -r name; do
    [[ $name =~ ^(\?\?_C@|__[xy]mm@) ]] ||
      { echo "$object defines the global data $name" >&2; return 1; }
  done < <("$nm" -g --defined-only "$object" | awk '$2 != "T" { print $3 }')
  local undefined
  undefined=$("$nm" -u "$object" | awk '{ print $NF }')
  for name in $undefined; do
    [[ $allowed == *" $name "* ]] ||
      { echo "$object calls $name; the module may call only [$allowed]" >&2; return 1; }
  done
  [[ " ${undefined//$'\n'/ } " == *" ${prefix}strcmp "* ]] ||
    { echo "$object does not call strcmp" >&2; return 1; }
  echo "$object: defines the exported functions, calls only what it may"
}


# compile TARGET OBJECT [FLAGS...] : the module and the header as C.
compile() {
  local target=$1 object=$2
  shift 2
  local include=(-nostdlibinc -I "$headers/cxx" -I "$headers/c")
  "$clang" --target="$target" -x c++ -std=c++17 -O2 "${warnings[@]}" "${module_flags[@]}" \
    "${module_definitions[@]/#/-D}" "${include[@]}" -Isrc "$@" -c src/hashtab.cpp -o "$object"
  for shared in "" -DZEL_HASHTAB_SHARED; do
    "$clang" --target="$target" -x c -std=c99 "${warnings[@]}" "${include[@]}" $shared \
      -fsyntax-only src/hashtab.h
  done
}

# Darwin prefixes C names with an underscore.  On arm64 the compiler makes
# bzero, not memset, of the zeroing; both are the C library's.
compile x86_64-apple-darwin "$out/darwin-x86_64.o"
check_symbols "$out/darwin-x86_64.o" _ "${module_calls_darwin[@]}"
compile aarch64-apple-darwin "$out/darwin-arm64.o"
check_symbols "$out/darwin-arm64.o" _ "${module_calls_darwin[@]}" "${module_calls_darwin_arm64[@]}"

# FreeBSD's loader applies IRELATIVE relocations, so the kernel is chosen at
# load time there: two local indirect functions and the compiler runtime's
# processor detection.
compile x86_64-unknown-freebsd13 "$out/freebsd.o"
check_symbols "$out/freebsd.o" "" "${module_calls_freebsd[@]}"
indirect=$("$readelf" -sW "$out/freebsd.o" | awk '$4 == "IFUNC" { print $5, $8 }' | sort | xargs)
expected=$(printf 'LOCAL %s\n' "${kernel_load_time_functions[@]}" | sort | xargs)
[[ $indirect == "$expected" ]] ||
  { echo "freebsd.o: indirect functions [$indirect], expected [$expected]" >&2; exit 1; }
echo "freebsd.o: kernel chosen at load time by two local indirect functions"

# Windows, MSVC ABI.  The GNU-style driver, then clang-cl as MSVC users run
# it; with /arch:AVX2 the build itself picks the AVX2 kernel.
compile x86_64-pc-windows-msvc "$out/msvc.o"
check_symbols "$out/msvc.o" "" "${module_calls_msvc[@]}"
clang_cl() {  # clang_cl OBJECT [FLAGS...]
  local object=$1
  shift
  "$clang" --driver-mode=cl --target=x86_64-pc-windows-msvc /nologo /O2 /W4 /WX -Wundef /GR- \
    /X /I "$headers/cxx" /I "$headers/c" /Isrc \
    "${module_definitions[@]/#//D}" "$@" /c src/hashtab.cpp "/Fo$object"
  "$clang" --driver-mode=cl --target=x86_64-pc-windows-msvc /nologo /W4 /WX -Wundef \
    /X /I "$headers/c" /Zs /TC src/hashtab.h
  check_symbols "$object" "" "${module_calls_msvc[@]}"
}
clang_cl "$out/clang-cl.obj"
clang_cl "$out/clang-cl-avx2.obj" /arch:AVX2
for object in msvc.o clang-cl.obj clang-cl-avx2.obj; do
  kernel=$(tests/platform/kernel_of.sh "$nm" "$out/$object")
  ymm=$("$objdump" -d "$out/$object" | grep -c ymm || true)
  echo "$object: kernel $kernel, $ymm instructions on ymm registers"
  case $object:$kernel in
    *avx2*:avx2) ((ymm > 0)) ;;
    *:sse2) ((ymm == 0)) ;;
    *) echo "$object: unexpected kernel [$kernel]" >&2; exit 1 ;;
  esac || { echo "$object: its code does not match its kernel" >&2; exit 1; }
done
# -Wundef with GCC on every Linux target the matrix runs (their symbols are
# checked by the Exports tests of each cross build): a parent project's
# strict warnings must not trip over the module's platform tests.
for triple in x86_64-linux-gnu i686-linux-gnu arm-linux-gnueabihf powerpc-linux-gnu \
              aarch64-linux-gnu riscv64-linux-gnu s390x-linux-gnu; do
  "$triple-g++" -std=c++17 -O2 "${warnings[@]}" "${module_flags[@]}" "${module_gcc_flags[@]}" \
    "${module_definitions[@]/#/-D}" -Isrc -c src/hashtab.cpp -o "$out/gcc-$triple.o"
done
echo "GCC for seven Linux targets: no warning with -Wundef"

# Settings that must stop the build, each with the #error that says why:
# a kernel name that is not one (misspelt, lower case, a number out of
# range, nothing), and a vector kernel asked of an x86-64 build without
# SSE2, whose own kernel is the portable one.  #error fires while the
# preprocessor runs, so -E is enough.  The first #error names every value
# of kernel_values.
macros=("${kernel_values[@]^^}")
macros=("${macros[@]/#/ZEL_HASHTAB_KERNEL_}")
unknown="ZEL_HASHTAB_KERNEL must be $(IFS=,; echo "${macros[*]:0:${#macros[@]}-1}" | sed 's/,/, /g') or ${macros[-1]}"
while IFS='|' read -r flags message; do
  # shellcheck disable=SC2086  # flags are words
  if x86_64-linux-gnu-g++ -std=c++11 -E $flags -Isrc src/hashtab.cpp -o /dev/null >"$out/refused.log" 2>&1; then
    echo "the module builds with $flags; it must stop with: $message" >&2; exit 1
  fi
  grep -qF -- "$message" "$out/refused.log" ||
    { cat "$out/refused.log"; echo "with $flags the build stops, but not with: $message" >&2; exit 1; }
done <<SETTINGS
-DZEL_HASHTAB_KERNEL=ZEL_HASHTAB_KERNEL_SSE3|$unknown
-DZEL_HASHTAB_KERNEL=ZEL_HASHTAB_KERNEL_sse2|$unknown
-DZEL_HASHTAB_KERNEL=7|$unknown
-DZEL_HASHTAB_KERNEL=|$unknown
-mno-sse2 -DZEL_HASHTAB_KERNEL=ZEL_HASHTAB_KERNEL_SSE2|ZEL_HASHTAB_KERNEL_SSE2 needs an x86 target with SSE2
-mgeneral-regs-only -DZEL_HASHTAB_KERNEL=ZEL_HASHTAB_KERNEL_SSE2|ZEL_HASHTAB_KERNEL_SSE2 needs an x86 target with SSE2
-mno-sse -DZEL_HASHTAB_KERNEL=ZEL_HASHTAB_KERNEL_AVX2|ZEL_HASHTAB_KERNEL_AVX2 needs a build for AVX2
SETTINGS
echo "wrong kernel settings stop the build with their #error"
echo "compile checks: macOS, FreeBSD and Windows (MSVC) objects are clean"
