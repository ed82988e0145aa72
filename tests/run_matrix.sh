#!/usr/bin/env bash
# The whole test matrix: the native suite, the 32-bit targets (i686
# natively, armhf and powerpc under qemu-user), AddressSanitizer with
# UndefinedBehaviorSanitizer, valgrind memcheck, a bounded fuzz run, the
# static checks, a benchmark smoke pass, the ABI against its baselines and
# the Debian packages built, installed, used and removed.  Installs what it
# needs first.
#
#   tests/run_matrix.sh [STEP...]     steps: native i686 armhf powerpc asan
#                                     valgrind fuzz static bench abi deb
#                                     (default all)
#   FUZZ_SECONDS=600 tests/run_matrix.sh fuzz    a longer fuzz run
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
steps=("$@")
((${#steps[@]})) || steps=(native i686 armhf powerpc asan valgrind fuzz static bench abi deb)

tests/install_deps.sh matrix bench deb

configure() {  # configure DIR [cmake args...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -DHASHTAB_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
}
build_and_test() {  # build_and_test DIR
  cmake --build "$1" -j "$jobs" >"$1.build.log" 2>&1 || { tail -50 "$1.build.log"; return 1; }
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --no-tests=error --timeout 600
}

step_native() { make test; }

step_cross() {  # step_cross TARGET
  configure "build/$1" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$1.cmake" \
    -DCMAKE_BUILD_TYPE=Debug -DHASHTAB_BUILD_TOOLS=OFF
  build_and_test "build/$1"
}
step_i686() { step_cross i686; }
step_armhf() { step_cross armhf; }
step_powerpc() { step_cross powerpc; }

step_asan() {
  CC=clang CXX=clang++ configure build/asan -DCMAKE_BUILD_TYPE=Debug -DHASHTAB_SANITIZE=ON
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build_and_test build/asan
}

step_valgrind() {
  cmake --preset dev >/dev/null && cmake --build --preset dev -j "$jobs" >/dev/null
  local vg=(valgrind -q --error-exitcode=1 --leak-check=full
            --show-leak-kinds=definite,indirect,possible
            --errors-for-leak-kinds=definite,indirect,possible)
  "${vg[@]}" build/dev/tests/hashtab_tests --gtest_brief=1
  "${vg[@]}" build/dev/tests/hashtab_hpp_tests --gtest_brief=1
  "${vg[@]}" build/dev/tests/hashtab_c_api_test
  "${vg[@]}" build/dev/tests/hashtab_fuzz_replay tests/fuzz/corpus tests/fuzz/regressions
  "${vg[@]}" build/dev/tests/internstat_unit_tests --gtest_brief=1
  "${vg[@]}" build/dev/tests/internstat_fuzz_reader_replay tests/fuzz/reader_corpus \
    tests/fuzz/reader_regressions
  "${vg[@]}" build/dev/tools/internstat --sample >/dev/null
  "${vg[@]}" build/dev/tools/internstat --unique tests/tool/fixture.txt >/dev/null
  "${vg[@]}" build/dev/tools/internstat --top 3 tests/tool/fixture.txt >/dev/null
  echo "valgrind: no errors, no leaks"
}

# Both fuzz targets for FUZZ_SECONDS (default 60) each, their corpora again
# under ASan, and their coverage (tests/fuzz/run_fuzz.sh).
step_fuzz() { JOBS=1 tests/fuzz/run_fuzz.sh; }

step_static() {
  cmake --preset dev -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  clang-tidy --quiet -p build/dev src/hashtab.cpp tools/*.cpp
  clang-tidy --quiet src/hashtab.hpp -- -x c++ -std=c++17 -Isrc  # included by no checked file
  cppcheck --enable=warning,style,performance,portability --std=c++17 --error-exitcode=1 \
    --inline-suppr --quiet --suppressions-list=.cppcheck-suppressions -I src src tools
  echo "static checks: clean"
}

step_bench() {
  if [[ -f bench/run.sh ]]; then bench/run.sh --smoke; else echo "no benchmarks yet"; fi
}

step_abi() { tests/abi_check.sh check selftest; }

step_deb() {
  mkdir -p build
  make deb >build/deb.log 2>&1 || { tail -50 build/deb.log; return 1; }
  echo "deb: built $(cd build/deb && echo *.deb), lintian clean"
  tests/deb_install_test.sh
}

failed=()
for step in "${steps[@]}"; do
  echo "=== $step"
  start=$SECONDS
  # A subshell outside any condition, so that `set -e` holds inside the step
  # and its first failing command fails it.
  set +e
  (set -e; "step_$step")
  status=$?
  set -e
  if ((status == 0)); then
    echo "=== $step: passed ($((SECONDS - start)) s)"
  else
    echo "=== $step: FAILED ($((SECONDS - start)) s)"
    failed+=("$step")
  fi
done
if ((${#failed[@]})); then
  echo "matrix failed: ${failed[*]}"
  exit 1
fi
echo "matrix passed: ${steps[*]}"
