#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# valgrind over the module on every kernel, and over the tool.  memcheck
# runs with its default options (a kernel must be clean without
# --partial-loads-ok or --expensive-definedness-checks set), reports as
# failures, leaks counted:
#   - the dev build's programs and internstat; there the module's suite
#     runs the kernel chosen at load, AVX2 where valgrind's processor has
#     it, else SSE2;
#   - the module's suite built with the portable and with the SSE2 kernel
#     pinned, and as a dynamically linked 32-bit x86 program on its default
#     kernel, the portable one (its 4-byte words); these three leave out the
#     two slowest tests, the allocation-failure sweep and the 4096-key
#     collision chain, which hash with the same kernel as the rest and which
#     the first run covers;
#   - the four-thread adopter on the portable kernel, x86-64 and 32-bit x86.
# helgrind and DRD run the adopter and tests/adopter/neighbour_writes.cpp,
# whose keys share their block with bytes another thread writes, before and
# after the lookups, on the kernel chosen at load and on the portable kernel
# pinned (x86-64) and by default (32-bit x86): through the module nothing
# may be reported; the same keys hashed by the kernels themselves must be
# reported in both orders, or the check could not fail.
# The runs go on in parallel, one a core; each one's log is under
# build/valgrind/, printed when it fails.
#
#   tests/platform/valgrind_check.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
tests/platform/install_deps.sh valgrind
. cmake/module_facts.sh
cores=$(nproc)
out=build/valgrind
rm -rf "$out" && mkdir -p "$out"

# shellcheck disable=SC2054  # the commas are inside the options' values
memcheck=(valgrind -q --error-exitcode=1 --leak-check=full
          --show-leak-kinds=definite,indirect,possible
          --errors-for-leak-kinds=definite,indirect,possible)
slowest='--gtest_filter=-FailureSweep.*:Collisions.*'

# The builds: the dev preset (which the native step has built already in
# CI), the module's suite for 32-bit x86 linked dynamically (the i686
# toolchain links statically, and a static glibc is noisy under memcheck),
# and the threaded programs on the module compiled as adopters compile it.
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$cores" >"$out/dev.build.log" 2>&1 ||
  { tail -50 "$out/dev.build.log"; exit 1; }
cmake -S . -B build/valgrind-i686 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686.cmake" \
  -DCMAKE_EXE_LINKER_FLAGS= -DCMAKE_BUILD_TYPE=Debug -DHASHTAB_WERROR=ON \
  -DHASHTAB_BUILD_TOOLS=OFF -DHASHTAB_INSTALL=OFF >"$out/i686.configure.log" 2>&1 ||
  { cat "$out/i686.configure.log"; exit 1; }
cmake --build build/valgrind-i686 -j "$cores" --target hashtab_tests >"$out/i686.build.log" 2>&1 ||
  { tail -50 "$out/i686.build.log"; exit 1; }

# build_threaded NAME PREFIX [FLAGS...]: the module at -O2 with debug
# information, by the compilers ${PREFIX}gcc and ${PREFIX}g++, and the
# adopter and neighbour_writes linked with it, as $out/NAME-adopter and
# $out/NAME-neighbours.
build_threaded() {
  local name=$1 cc=${2}gcc cxx=${2}g++
  shift 2
  { "$cxx" -std=c++11 -O2 -g "$@" -fno-exceptions -fno-rtti -Isrc -c src/hashtab.cpp \
      -o "$out/$name-hashtab.o" &&
    "$cc" -O2 -g -pthread -Isrc tests/adopter/adopter.c "$out/$name-hashtab.o" \
      -o "$out/$name-adopter" &&
    "$cxx" -std=c++17 -O2 -g -pthread -Isrc -Itests tests/adopter/neighbour_writes.cpp \
      "$out/$name-hashtab.o" -o "$out/$name-neighbours"; } >"$out/$name.build.log" 2>&1 ||
    { cat "$out/$name.build.log"; return 1; }
}
build_threaded load ""
build_threaded portable "" -DZEL_HASHTAB_KERNEL=ZEL_HASHTAB_KERNEL_PORTABLE
build_threaded i686 i686-linux-gnu-
# Whether valgrind's processor has AVX2, so that the load-time choice gives
# the module's suite the AVX2 kernel (its KernelChoice tests hold the
# choice to the compiler runtime's detection, under memcheck too).
printf 'int main(void) { __builtin_cpu_init(); return !__builtin_cpu_supports("avx2"); }\n' |
  gcc -x c - -o "$out/has-avx2"

# run NAME COMMAND...: runs the command in the background, at most one a
# core at once, its output in $out/NAME.log; $out/NAME.passed marks success.
names=()
run() {
  local name=$1
  shift
  names+=("$name")
  while (($(jobs -rp | wc -l) >= cores)); do wait -n || true; done
  { "$@" >"$out/$name.log" 2>&1 && touch "$out/$name.passed"; } &
}

# race_free TOOL PROGRAM...: the tool reports nothing.
race_free() {
  local tool=$1
  shift
  valgrind -q --tool="$tool" --error-exitcode=1 "$@"
}
# races_seen TOOL PROGRAM...: the tool reports the program's reads of the
# written bytes both at the read (the write came first) and at the write.
races_seen() {
  local tool=$1 log status=0 read write
  shift
  log=$(valgrind -q --tool="$tool" --error-exitcode=1 "$@" 2>&1) || status=$?
  printf '%s\n' "$log"
  case $tool in
    helgrind) read='Possible data race during read' write='Possible data race during write' ;;
    drd) read='Conflicting load' write='Conflicting store' ;;
  esac
  if ((status != 1)) || ! grep -q "$read" <<<"$log" || ! grep -q "$write" <<<"$log"; then
    echo "$tool did not report the kernels' reads in both orders (status $status)"
    return 1
  fi
}

tests=build/dev/tests
run module-suite "${memcheck[@]}" $tests/hashtab_tests --gtest_brief=1
# The suite on each kernel it pins (kernel_pinned_in_tests).
for kernel in "${kernel_pinned_in_tests[@]}"; do
  run "module-suite-$kernel" "${memcheck[@]}" "$tests/hashtab_tests_$kernel" --gtest_brief=1 "$slowest"
done
run module-suite-i686 "${memcheck[@]}" build/valgrind-i686/tests/hashtab_tests --gtest_brief=1 \
  "$slowest"
run hpp-suite "${memcheck[@]}" $tests/hashtab_hpp_tests --gtest_brief=1
run c-api "${memcheck[@]}" $tests/hashtab_c_api_test
run fuzz-replay "${memcheck[@]}" $tests/fuzz/hashtab_fuzz_replay tests/fuzz/corpus \
  tests/fuzz/regressions
run tool-unit-tests "${memcheck[@]}" $tests/tool/internstat_unit_tests --gtest_brief=1
run reader-replay "${memcheck[@]}" $tests/fuzz/internstat_fuzz_reader_replay \
  tests/fuzz/reader_corpus tests/fuzz/reader_regressions
run tool-sample "${memcheck[@]}" build/dev/tools/internstat --sample
run tool-unique "${memcheck[@]}" build/dev/tools/internstat --unique tests/tool/fixture.txt
run tool-top "${memcheck[@]}" build/dev/tools/internstat --top 3 tests/tool/fixture.txt
for build in portable i686; do
  run "memcheck-adopter-$build" "${memcheck[@]}" "$out/$build-adopter"
done
for build in load portable i686; do
  for tool in helgrind drd; do
    run "$tool-adopter-$build" race_free "$tool" "$out/$build-adopter"
    run "$tool-module-$build" race_free "$tool" "$out/$build-neighbours" module
    run "$tool-kernels-$build" races_seen "$tool" "$out/$build-neighbours" kernels
  done
done
wait

failed=()
for name in "${names[@]}"; do
  [[ -f $out/$name.passed ]] && continue
  failed+=("$name")
  echo "=== $name failed:"
  tail -40 "$out/$name.log"
done
if ((${#failed[@]})); then
  echo "valgrind: failed: ${failed[*]}"
  exit 1
fi

if valgrind -q --tool=none "$out/has-avx2"; then avx2="AVX2"; else avx2="SSE2 (no AVX2)"; fi
echo "valgrind: ${#names[@]} runs clean: memcheck over the module's suite on $avx2 chosen at" \
  "load, ${kernel_pinned_in_tests[*]} pinned, and on 32-bit x86 (portable), the other programs and the" \
  "tool; helgrind and DRD silent on keys beside another thread's writes, and reporting them" \
  "in both orders for the kernels called directly"
