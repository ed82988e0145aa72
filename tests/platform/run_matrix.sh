#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test matrix: the native suite, the 32-bit targets (i686
# natively, armhf and powerpc under qemu-user), aarch64, riscv64 and s390x
# under qemu-user, the kernel choice on x86-64 processors without AVX2, musl,
# compile checks of macOS, Windows (MSVC) and FreeBSD, wasm32-wasi under
# node, 64-bit Windows (MinGW-w64 under Wine), clang, link-time
# optimisation, AddressSanitizer with UndefinedBehaviorSanitizer, valgrind
# memcheck, a bounded fuzz run, the static checks, a benchmark smoke pass,
# the ABI against its baselines and the Debian packages built, installed,
# used and removed.  Installs what it needs first.
#
#   tests/platform/run_matrix.sh [STEP...]     steps: the names in `all_steps` below
#                                     (default all of them, in that order)
#   FUZZ_SECONDS=600 tests/platform/run_matrix.sh fuzz    a longer fuzz run
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(nproc)
steps=("$@")
all_steps=(native clang lto i686 armhf powerpc aarch64 riscv64 s390x cpus adopters musl compile wasi
           windows asan valgrind fuzz static bench abi deb)
((${#steps[@]})) || steps=("${all_steps[@]}")

tests/platform/install_deps.sh matrix platforms bench deb

configure() {  # configure DIR [cmake args...]
  local dir=$1
  shift
  mkdir -p "$(dirname "$dir")"  # the log beside it, also in a fresh clone
  cmake -S . -B "$dir" -DHASHTAB_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
}
build_and_test() {  # build_and_test DIR
  cmake --build "$1" -j "$jobs" >"$1.build.log" 2>&1 || { tail -50 "$1.build.log"; return 1; }
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --no-tests=error --timeout 600
}

step_native() { make test; }

step_cross() {  # step_cross TARGET [cmake args...]
  local target=$1
  shift
  configure "build/$target" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$target.cmake" \
    -DCMAKE_BUILD_TYPE=Debug -DHASHTAB_BUILD_TOOLS=OFF "$@"
  build_and_test "build/$target"
}
# 64-bit Windows: MinGW-w64 builds the module (static and DLL) and the
# tests, Wine runs them.  The Wine prefix is made once, before the tests
# start in parallel.  internstat and its unit tests are built and run too;
# its end-to-end tests need a pty and POSIX limits, so they run natively only.
step_windows() {
  local dir=build/windows
  configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Debug
  local prefix
  prefix=$(sed -n 's/^HASHTAB_WINEPREFIX:PATH=//p' "$dir/CMakeCache.txt")
  if [[ ! -f $prefix/system.reg ]]; then
    WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
      /usr/lib/wine/wine64 wineboot --init >"$dir.wineboot.log" 2>&1
    WINEPREFIX=$prefix /usr/lib/wine/wineserver --wait
  fi
  build_and_test "$dir"

  # The installed package, used by a consumer built with the same
  # toolchain: the C program links hashtab::hashtab (static), the C++ one
  # the DLL through its import library, found at run time on WINEPATH.
  local installed=$dir-prefix consumer=$dir-consumer
  rm -rf "$installed" "$consumer"
  cmake --install "$dir" --prefix "$installed" >/dev/null
  for file in bin/libhashtab-1.dll lib/libhashtab.dll.a lib/libhashtab.a include/hashtab.h \
    lib/cmake/hashtab/hashtabConfig.cmake lib/pkgconfig/hashtab.pc; do
    [[ -f $installed/$file ]] || { echo "the install lacks $file"; return 1; }
  done
  cmake -S tests/consumer -B "$consumer" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DHASHTAB_CONSUME=find_package -Dhashtab_DIR="$root/$installed/lib/cmake/hashtab" \
    -DHASHTAB_WINEPREFIX="$prefix" >"$consumer.configure.log" 2>&1 ||
    { cat "$consumer.configure.log"; return 1; }
  cmake --build "$consumer" >"$consumer.build.log" 2>&1 || { tail -50 "$consumer.build.log"; return 1; }
  for program in consumer_c consumer_cpp; do
    WINEPATH="$root/$installed/bin" WINEPREFIX=$prefix WINEDEBUG=-all /usr/lib/wine/wine64 \
      "$consumer/$program.exe"
  done
  # The README's MinGW recipes: pkg-config to the DLL and to the static
  # library, and a subproject's DLL found in the parent's build tree.
  WINEPREFIX=$prefix tests/consumer/run_consumer.sh mingw "$root/$installed" "$root" "$root/build/routes"
}

# 32-bit x86 and the big-endian targets build the tool too and run its unit
# tests (and, under qemu, its emulated cases): the byte scan's portable
# twin and the short-line hash in the other byte order run there.
step_i686() { step_cross i686 -DHASHTAB_BUILD_TOOLS=ON; }
step_armhf() { step_cross armhf; }
step_powerpc() { step_cross powerpc -DHASHTAB_BUILD_TOOLS=ON; }
step_aarch64() { step_cross aarch64; }
step_riscv64() { step_cross riscv64; }
# At -O2 (assertions still on), where GCC would expand strcmp inline.
step_s390x() { step_cross s390x -DCMAKE_CXX_FLAGS=-O2 -DHASHTAB_BUILD_TOOLS=ON; }

step_cpus() { tests/platform/kernel_on_cpus.sh; }
step_adopters() { tests/platform/adopter_builds.sh; }
# Each also runs the README's recipe for its platform: musl-gcc linking the
# system g++'s object, clang compiling the module for the MSVC ABI.
step_musl() { tests/platform/musl_check.sh && tests/consumer/run_consumer.sh musl - "$root" "$root/build/routes"; }
step_compile() { tests/platform/compile_check.sh && tests/consumer/run_consumer.sh msvc - "$root" "$root/build/routes"; }
step_wasi() { tests/platform/wasi_check.sh; }

step_asan() {
  CC=clang CXX=clang++ configure build/asan -DCMAKE_BUILD_TYPE=Debug -DHASHTAB_SANITIZE=ON
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build_and_test build/asan
}

# The whole suite built by clang, as many packagers and every macOS and
# FreeBSD user build it.
# Then the module's suite built for AVX2 as a whole, where the kernel is
# chosen at compile time, on processors that run it.
step_clang() {
  CC=clang CXX=clang++ configure build/clang -DCMAKE_BUILD_TYPE=Debug
  build_and_test build/clang
  if grep -qw avx2 /proc/cpuinfo; then
    CC=clang CXX=clang++ CFLAGS=-march=x86-64-v3 CXXFLAGS=-march=x86-64-v3 \
      configure build/clang-avx2 -DCMAKE_BUILD_TYPE=Debug -DHASHTAB_BUILD_TOOLS=OFF
    build_and_test build/clang-avx2
  else
    echo "clang: this processor has no AVX2; the build for AVX2 is not run"
  fi
}

# The suite built with link-time optimisation: all of it with the flags
# distributions build their packages with, and the module's with CMake's
# own switch.
step_lto() {
  local lto="-O2 -flto=auto -ffat-lto-objects"
  CFLAGS=$lto CXXFLAGS=$lto LDFLAGS=-flto=auto configure build/lto-flags \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
  build_and_test build/lto-flags
  configure build/lto-ipo -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
    -DHASHTAB_BUILD_TOOLS=OFF
  build_and_test build/lto-ipo
}

step_valgrind() {
  cmake --preset dev >/dev/null && cmake --build --preset dev -j "$jobs" >/dev/null
  local vg=(valgrind -q --error-exitcode=1 --leak-check=full
            --show-leak-kinds=definite,indirect,possible
            --errors-for-leak-kinds=definite,indirect,possible)
  "${vg[@]}" build/dev/tests/hashtab_tests --gtest_brief=1
  "${vg[@]}" build/dev/tests/hashtab_hpp_tests --gtest_brief=1
  "${vg[@]}" build/dev/tests/hashtab_c_api_test
  "${vg[@]}" build/dev/tests/fuzz/hashtab_fuzz_replay tests/fuzz/corpus tests/fuzz/regressions
  "${vg[@]}" build/dev/tests/tool/internstat_unit_tests --gtest_brief=1
  "${vg[@]}" build/dev/tests/fuzz/internstat_fuzz_reader_replay tests/fuzz/reader_corpus \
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
  # One file a process: the files are checked independently.
  printf '%s\n' src/hashtab.cpp tools/*.cpp | xargs -P "$jobs" -n 1 clang-tidy --quiet -p build/dev
  clang-tidy --quiet src/hashtab.hpp -- -x c++ -std=c++17 -Isrc  # included by no checked file
  cppcheck --enable=warning,style,performance,portability --std=c++17 --error-exitcode=1 \
    --inline-suppr --quiet --suppressions-list=.cppcheck-suppressions -I src src tools
  echo "static checks: clean"
}

step_bench() {
  if [[ -f bench/run.sh ]]; then bench/run.sh --smoke; else echo "no benchmarks yet"; fi
}

step_abi() { tests/platform/abi_check.sh check selftest; }

# The packages' own build runs the test suite once, in the build with
# link-time optimisation; the first build leaves it out, as the same suite
# has passed in the native step.  The first build is made from an exported
# tree, as from a release tarball.
step_deb() {
  mkdir -p build
  tests/platform/deb_from_export.sh DEB_CHECK=nocheck >build/deb.log 2>&1 ||
    { tail -50 build/deb.log; return 1; }
  echo "deb: built $(cd build/deb && echo *.deb) from an exported tree, lintian clean"
  tests/platform/deb_install_test.sh
  # Built again as distributions that optimise at link time build it.
  make deb DEB_DIR=build/deb-lto DEB_BUILD_MAINT_OPTIONS=optimize=+lto >build/deb-lto.log 2>&1 ||
    { tail -50 build/deb-lto.log; return 1; }
  grep -q -- '-flto=auto' build/deb-lto.log || { echo "deb-lto: built without -flto"; return 1; }
  echo "deb-lto: built with -flto=auto, tests passed, lintian clean"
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
