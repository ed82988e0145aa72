#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test matrix.  Each step is a line of the table below, the one list of
# the steps: its name; the install_deps.sh sets it needs, comma-separated,
# or - for its own set, named as the step; whether CI runs it (ci or -);
# whether it may run beside the other steps (beside or -); and what it
# catches.  `--list` prints the table, `--ci` runs CI's selection; a step is
# a function step_NAME further down.  doc/design.md's table of the steps is
# made from `--table` (tests/fact_copies.py), and the README's Platforms
# table names every step (tests/platform/readme_platforms.sh).
#
#   tests/platform/run_matrix.sh --list            the steps and what each catches
#   tests/platform/run_matrix.sh --table           the same, tab-separated: name, sets, ci, beside, what
#   tests/platform/run_matrix.sh [STEP...]         these steps (default all, in order)
#   tests/platform/run_matrix.sh --ci              the steps CI runs
#   FUZZ_SECONDS=600 tests/platform/run_matrix.sh fuzz    a longer fuzz run
#
# Each step's output goes to build/matrix/STEP.log and is printed in the
# table's order.  A step marked "beside" uses about one core and build
# directories of its own, so on two cores or more it runs while the next
# steps do; its output still comes in its place.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=$(nproc)

# name     sets   ci  beside  what it catches
table=(
  "native   -      ci  -       make test: the whole suite in the dev build, then again under ASan+UBSan (GCC)"
  "clang    -      ci  -       the whole suite built by clang; the module's suite built for AVX2 as a whole"
  "lto      native ci  -       the module's suite with CMake's link-time optimisation switch on"
  "i686     -      ci  -       32-bit x86: the module's suite and the tool's unit tests, static, natively"
  "armhf    -      ci  -       32-bit ARM: the module's suite under qemu-user"
  "powerpc  -      ci  -       32-bit big-endian: the module's suite and the tool's unit tests under qemu-user"
  "aarch64  -      ci  -       64-bit ARM: the module's suite under qemu-user"
  "riscv64  -      ci  -       64-bit RISC-V: the module's suite under qemu-user"
  "s390x    -      ci  -       64-bit big-endian at -O2, strcmp kept a call: the suite and the tool's unit tests under qemu-user"
  "cpus     -      ci  -       the load-time kernel choice on x86-64 processors without AVX2 (also AVX with BMI1), with CPUID leaves up to 7 only, with the kernel that ran counted"
  "adopters -      ci  -       the module and a 4-thread C program under TSan, MSan, DFSan, ASan+UBSan, CFI (cross-DSO, shared), stack protectors (dynamic, static, static-PIE), hardening, -pg, --coverage, -static, x86-64-v3 and no SSE, GCC and clang; private copies in plugins; HASHTAB_KERNEL's values"
  "musl     -      ci  -       musl: no IRELATIVE relocation, static and shared programs run by musl's loader; the mixed-toolchain recipe"
  "compile  -      ci  -       macOS, FreeBSD and Windows (MSVC) objects: warnings, exports and calls; -Wundef on every Linux target; wrong kernel settings refused; the clang-for-MSVC recipe"
  "wasi     -      ci  -       wasm32-wasi under node: the C API test and the README example"
  "windows  -      ci  -       MinGW-w64 under Wine: the suite, the static library and the DLL, an installed consumer, the README's pkg-config and subproject recipes"
  "asan     clang  -   -       the whole suite under clang's ASan+UBSan (make test runs GCC's)"
  "valgrind -      ci  -       memcheck over the module's suite on each kernel and as a 32-bit x86 program, the other programs and the tool: invalid reads, uses of uninitialised bytes, leaks; helgrind and DRD over threaded programs whose keys share a block with another thread's writes"
  "fuzz     -      ci  beside  both fuzz targets for FUZZ_SECONDS (60) each, their corpora under ASan, their coverage"
  "static   -      ci  -       clang-tidy and cppcheck over the module and the tool"
  "bench    -      ci  -       every benchmark once at a tiny size: they build and run"
  "abi      -      ci  -       the shared library's ABI against the baselines, x86-64 and i686"
  "deb      -      ci  -       the Debian packages built from an exported tree with link-time optimisation and the suite, lintian, installed, used, removed"
)
declare -A deps ci beside purpose
names=()
for row in "${table[@]}"; do
  read -r name row_deps row_ci row_beside row_purpose <<<"$row"
  names+=("$name")
  [[ $row_deps != - ]] || row_deps=$name
  deps[$name]=$row_deps ci[$name]=$row_ci beside[$name]=$row_beside purpose[$name]=$row_purpose
done

case ${1:-} in
  --list)
    for name in "${names[@]}"; do
      printf '%-9s %-3s %s\n' "$name" "${ci[$name]/-/}" "${purpose[$name]}"
    done
    exit 0 ;;
  --table)
    for name in "${names[@]}"; do
      printf '%s\t%s\t%s\t%s\t%s\n' "$name" "${deps[$name]}" "${ci[$name]}" "${beside[$name]}" \
        "${purpose[$name]}"
    done
    exit 0 ;;
  --ci)
    steps=()
    for name in "${names[@]}"; do [[ ${ci[$name]} == - ]] || steps+=("$name"); done ;;
  *)
    steps=("$@")
    ((${#steps[@]})) || steps=("${names[@]}")
    for step in "${steps[@]}"; do
      [[ -v "purpose[$step]" ]] ||
        { echo "run_matrix.sh: no step '$step' (run_matrix.sh --list)" >&2; exit 2; }
    done ;;
esac

sets=()
for step in "${steps[@]}"; do
  # shellcheck disable=SC2206  # a list of set names
  sets+=(${deps[$step]//,/ })
done
tests/platform/install_deps.sh "${sets[@]}"

configure() {  # configure DIR [cmake args...]
  local dir=$1
  shift
  mkdir -p "$(dirname "$dir")"  # the log beside it, also in a fresh clone
  cmake -S . -B "$dir" -DHASHTAB_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
}
build_and_test() {  # build_and_test DIR [CTEST_ARGS...]
  local dir=$1
  shift
  cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 || { tail -50 "$dir.build.log"; return 1; }
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error --timeout 600 "$@"
}

step_native() { make test; }

# preset_environment NAME: the environment of CMakePresets.json's test
# preset NAME, a line NAME=VALUE each.
preset_environment() {
  python3 -c 'import json, sys
for preset in json.load(open("CMakePresets.json"))["testPresets"]:
    if preset["name"] == sys.argv[1]:
        print("\n".join(f"{k}={v}" for k, v in preset.get("environment", {}).items()))' "$1"
}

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
  export WINEPREFIX=$prefix WINEDEBUG=-all
  if [[ ! -f $prefix/system.reg ]]; then
    WINEDLLOVERRIDES=mscoree,mshtml= /usr/lib/wine/wine64 wineboot --init >"$dir.wineboot.log" 2>&1
    /usr/lib/wine/wineserver --wait
  fi
  # One Wine server for the whole step.  By default it exits when its last
  # client does, and a test starting at that moment loses it ("recvmsg:
  # Connection reset by peer") while CTest starts them in parallel; a
  # persistent one outlives every test and is stopped when the step ends,
  # failed or not.  Its first client starts Wine's services, which live as
  # long as the server and keep their standard streams open: started here,
  # with their streams on a log, so that no test's output pipe stays open
  # after the test (CTest would wait on it until the timeout).
  /usr/lib/wine/wineserver --kill 2>/dev/null || true  # one left by an interrupted run
  /usr/lib/wine/wineserver --persistent </dev/null >/dev/null 2>&1
  trap '/usr/lib/wine/wineserver --kill' EXIT
  /usr/lib/wine/wine64 cmd /c exit </dev/null >"$dir.services.log" 2>&1
  # Even so, one Wine start in a few hundred can fail at once, before the
  # program prints a byte (seen on two loaded cores).  A failed test runs
  # again, twice at most: a test that fails by itself fails every time.
  build_and_test "$dir" --repeat until-pass:3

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
    WINEPATH="$root/$installed/bin" /usr/lib/wine/wine64 "$consumer/$program.exe"
  done
  # The README's MinGW recipes: pkg-config to the DLL and to the static
  # library, and a subproject's DLL found in the parent's build tree.
  tests/consumer/run_consumer.sh mingw "$root/$installed" "$root" "$root/build/routes"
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

# The sanitizers' options are those of make test's asan test preset.
step_asan() {
  CC=clang CXX=clang++ configure build/asan -DCMAKE_BUILD_TYPE=Debug -DHASHTAB_SANITIZE=ON
  local setting
  while read -r setting; do export "${setting?}"; done < <(preset_environment asan)
  build_and_test build/asan
}

# The whole suite built by clang, as many packagers and every macOS and
# FreeBSD user build it.
# Then the module's suite built for AVX2 as a whole, where the kernel is
# chosen at compile time, on processors that run it; the package tests have
# run in the first build, and their consumers do not see the kernel.
step_clang() {
  CC=clang CXX=clang++ configure build/clang -DCMAKE_BUILD_TYPE=Debug
  build_and_test build/clang
  if grep -qw avx2 /proc/cpuinfo; then
    CC=clang CXX=clang++ CFLAGS=-march=x86-64-v3 CXXFLAGS=-march=x86-64-v3 \
      configure build/clang-avx2 -DCMAKE_BUILD_TYPE=Debug -DHASHTAB_BUILD_TOOLS=OFF \
      -DHASHTAB_INSTALL=OFF
    build_and_test build/clang-avx2
  else
    echo "clang: this processor has no AVX2; the build for AVX2 is not run"
  fi
}

# The module's suite with CMake's link-time optimisation switch, under which
# the module's objects must still hold machine code.  The whole suite built
# with the flags distributions optimise at link time with runs in the deb
# step, in the package build.
step_lto() {
  configure build/lto-ipo -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
    -DHASHTAB_BUILD_TOOLS=OFF
  build_and_test build/lto-ipo
}

step_valgrind() { tests/platform/valgrind_check.sh; }

# Both fuzz targets for FUZZ_SECONDS (default 60) each, their corpora again
# under ASan, and their coverage (tests/fuzz/run_fuzz.sh).
step_fuzz() { JOBS=1 tests/fuzz/run_fuzz.sh; }

step_static() {
  cmake --preset dev -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  # One file a process: the files are checked independently.  clang-tidy
  # counts the warnings it was asked not to show (those of the system
  # headers) in a line "N warnings generated." per file, which says nothing.
  # .clang-tidy's header filter takes in the headers of src/ and tools/
  # where a checked file includes them; each tool header is checked once
  # more on its own, so that one no source includes is checked too and
  # every header compiles by itself.
  { printf '%s\n' src/hashtab.cpp tools/*.cpp tools/*/*.cpp | xargs -P "$jobs" -n 1 clang-tidy --quiet -p build/dev
    clang-tidy --quiet src/hashtab.hpp -- -x c++ -std=c++17 -Isrc  # included by no checked file
    printf '%s\n' tools/*.h tools/*/*.h |
      xargs -P "$jobs" -I{} clang-tidy --quiet {} -- -x c++ -std=c++17 -Itools -Isrc
  } 2>&1 | { grep -Ev '^[0-9]+ warnings? generated\.$' || true; }
  # toomanyconfigs is cppcheck's note that it checks only the first twelve
  # combinations of the platforms' and kernels' conditions.
  cppcheck --enable=warning,style,performance,portability --std=c++17 --error-exitcode=1 \
    --inline-suppr --quiet --suppressions-list=.cppcheck-suppressions --suppress=toomanyconfigs \
    -I src -I tools src tools
  echo "static checks: clean"
}

step_bench() {
  if [[ -f bench/run.sh ]]; then bench/run.sh --smoke; else echo "no benchmarks yet"; fi
}

step_abi() { tests/platform/abi_check.sh check selftest; }

# The packages built once, from an exported tree as from a release tarball,
# and as distributions that optimise at link time build them (Debian's
# optimize=+lto: -flto=auto -ffat-lto-objects with the hardening flags),
# running the whole suite in the package build; then installed, used and
# removed.
step_deb() {
  mkdir -p build
  tests/platform/deb_from_export.sh DEB_BUILD_MAINT_OPTIONS=optimize=+lto >build/deb.log 2>&1 ||
    { tail -50 build/deb.log; return 1; }
  grep -q -- '-flto=auto' build/deb.log || { echo "deb: built without -flto"; return 1; }
  echo "deb: built $(cd build/deb && echo *.deb) from an exported tree with -flto=auto, tests passed, lintian clean"
  tests/platform/deb_install_test.sh
}

log_dir=build/matrix
mkdir -p "$log_dir"
for step in "${steps[@]}"; do rm -f "$log_dir/$step".*; done
# run_step STEP [live]: runs the step with its output in $log_dir/STEP.log
# (and on the terminal too when live), then writes its status and seconds
# to $log_dir/STEP.result.  The step runs in a subshell outside any
# condition, so that `set -e` holds inside it and its first failing command
# fails it.
run_step() {
  local step=$1 start=$SECONDS status
  set +e
  if [[ ${2:-} == live ]]; then
    (set -e; "step_$step") </dev/null 2>&1 | tee "$log_dir/$step.log"
    status=${PIPESTATUS[0]}
  else
    (set -e; "step_$step") </dev/null >"$log_dir/$step.log" 2>&1
    status=$?
  fi
  set -e
  echo "$status $((SECONDS - start))" >"$log_dir/$step.result"
}
# print_finished: prints, in the order of the steps, each finished step not
# printed yet, up to the first that has not finished.
printed=0 failed=() summary=()
print_finished() {
  local step status seconds verdict
  while ((printed < ${#steps[@]})); do
    step=${steps[printed]}
    [[ -f $log_dir/$step.result ]] || return 0
    read -r status seconds <"$log_dir/$step.result"
    [[ -f $log_dir/$step.shown ]] || { echo "=== $step"; cat "$log_dir/$step.log"; }
    if ((status == 0)); then verdict=passed; else verdict=FAILED; failed+=("$step"); fi
    echo "=== $step: $verdict ($seconds s)"
    summary+=("$(printf '%-9s %-6s %5d s' "$step" "$verdict" "$seconds")")
    printed=$((printed + 1))
  done
}

beside_pid=
for ((i = 0; i < ${#steps[@]}; i++)); do
  step=${steps[i]}
  if [[ ${beside[$step]} == beside ]] && ((jobs >= 2 && i + 1 < ${#steps[@]})); then
    if [[ -n $beside_pid ]]; then wait "$beside_pid"; fi
    run_step "$step" &
    beside_pid=$!
  elif ((printed == i)); then
    echo "=== $step"
    touch "$log_dir/$step.shown"
    run_step "$step" live
  else
    run_step "$step"
  fi
  print_finished
done
wait
print_finished
echo "=== time per step"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "matrix failed: ${failed[*]}"
  exit 1
fi
echo "matrix passed: ${steps[*]}"
