#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The module built as adopters build it: src/hashtab.cpp compiled with a
# set of flags, tests/adopter/adopter.c (four threads, a table each, heap
# keys, lookups from other buffers) compiled with the same flags and
# linked as the set says, straight through the compilers, then run.  Each
# program must exit 0 with no sanitizer report (the reports are fatal).
# The module's symbols show how its kernel is chosen: "load" (AVX2 or SSE2,
# by the indirect functions' resolvers when the program is loaded), or the
# one kernel compiled in.  Programs built without a sanitizer that choose
# at load time run again on processors without AVX2 (qemu-x86_64 -cpu
# Nehalem, and SandyBridge and IvyBridge, which have AVX), where the
# resolvers must choose SSE2: qemu stops AVX2 instructions there.  Then,
# after the table: the module's suite built without SSE; plugins that each
# carry a private copy of the module, loaded into one program; CMake's
# HASHTAB_KERNEL, each value; and the module as C++11 with no warning under
# both compilers.
#
#   tests/platform/adopter_builds.sh [NAME...]    default every set below and every check after it
#     (suite-general-regs, private-copies, cmake-kernel, c++11-g++, c++11-clang++)
set -euo pipefail
cd "$(dirname "$0")/../.."
tests/platform/install_deps.sh adopters
. cmake/module_facts.sh
out=build/adopters
mkdir -p "$out"

# name | compiler | compile and link flags | link-only flags | kernel | what it catches
# A link-only -shared links the module as a shared object of its own, which
# the program loads.
sets='
tsan-gcc     | gcc   | -fsanitize=thread                                 |             | sse2 | an instrumented resolver run by the loader before the TSan runtime; a kernel read beside a write by another thread reported
tsan-clang   | clang | -fsanitize=thread                                 |             | sse2 | the same under clang (__tsan_func_entry in the resolver)
msan-clang   | clang | -fsanitize=memory -fno-omit-frame-pointer         |             | sse2 | an instrumented resolver; kernel reads past the NUL reported as uninitialised
dfsan-clang  | clang | -fsanitize=dataflow                               |             | sse2 | the indirect functions renamed where called, not where defined (no link)
asan-gcc     | gcc   | -fsanitize=address,undefined -fno-sanitize-recover=all |        | load | a kernel read outside the key reported; UB in the module
asan-clang   | clang | -fsanitize=address,undefined -fno-sanitize-recover=all |        | load | the same under clang, linked as C: its function check needs C++ type information
ssp-gcc      | gcc   | -fstack-protector-all                             |             | load | a stack-protector check in the resolver (dynamic: the canary is set up)
ssp-clang    | clang | -fstack-protector-all                             |             | load | the same under clang
ssp-static-gcc | gcc | -fstack-protector-all                             | -static     | load | the canary read from TLS before the static start-up has set it
ssp-static-gcc-O0 | gcc | -fstack-protector-all -O0                      | -static     | load | the same with the resolver helpers called, not inlined
ssp-static-clang | clang | -fstack-protector-all                         | -static     | load | the same under clang
ssp-static-clang-O0 | clang | -fstack-protector-all -O0                  | -static     | load | the same under clang, not inlined
ssp-static-pie-gcc | gcc | -fstack-protector-all -fPIE                   | -static-pie | load | the same in a static PIE, relocated by itself
ssp-static-pie-clang | clang | -fstack-protector-all -fPIE               | -static-pie | load | the same under clang
hardened-gcc | gcc   | -O2 -D_FORTIFY_SOURCE=3 -fstack-clash-protection -fcf-protection=full -ftrivial-auto-var-init=pattern -fPIE | -pie -Wl,-z,relro,-z,now | load | Debian hardening: probes, CET notes, pattern-filled locals, BIND_NOW
hardened-clang | clang | -O2 -D_FORTIFY_SOURCE=3 -fstack-clash-protection -fcf-protection=full -ftrivial-auto-var-init=pattern -fPIE | -pie -Wl,-z,relro,-z,now | load | the same under clang
pg-gcc       | gcc   | -pg                                               |             | load | an mcount call in the resolver
coverage-gcc | gcc   | --coverage                                        |             | load | gcov counters in the resolver
static-gcc   | gcc   |                                                   | -static     | load | IRELATIVE applied by the static start-up code
avx2-gcc     | gcc   | -march=x86-64-v3                                  |             | avx2 | a build for AVX2 that still carries or uses the SSE2 kernel
avx2-clang   | clang | -march=x86-64-v3                                  |             | avx2 | the same under clang
no-sse2-gcc  | gcc   | -mno-sse2                                         |             | portable | x86-64 without SSE2: the AVX2 kernel compiled anyway (no build), a vector kernel left in
no-sse2-clang | clang | -mno-sse2                                        |             | portable | the same under clang
no-sse-gcc   | gcc   | -mno-sse                                          |             | portable | the same without SSE at all
no-sse-clang | clang | -mno-sse                                          |             | portable | the same under clang
general-regs-gcc | gcc | -mgeneral-regs-only                             |             | portable | the same with no vector or floating-point register (GCC only: clang fails in the C++ headers, on long double)
cfi-clang    | clang | -flto -fvisibility=hidden -fsanitize=cfi          |             | load | an indirect call through a pointer of another type (CFI stops the program); the load-time choice with the resolvers in jump tables
cfi-dso-clang | clang | -flto -fvisibility=hidden -fsanitize=cfi -fsanitize-cfi-cross-dso |    | load | the resolvers renamed by cross-DSO CFI, under the names given in the assembly of the indirect functions (no link)
cfi-dso-shared-clang | clang | -flto -fvisibility=hidden -fsanitize=cfi -fsanitize-cfi-cross-dso -fPIC | -shared | load | the same in a shared object (it links with the resolvers undefined, and no program links with it)
'

# Sanitizer reports end the program with status 66.
export TSAN_OPTIONS=halt_on_error=1:exitcode=66
export MSAN_OPTIONS=halt_on_error=1:exitcode=66
export ASAN_OPTIONS=halt_on_error=1:exitcode=66:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# The kernel that the symbols of a file holding the module's machine code
# show: "load", or the one kernel compiled in (tests/platform/kernel_of.sh).
kernel_of() { tests/platform/kernel_of.sh nm "$1"; }

has_avx2=0
grep -qw avx2 /proc/cpuinfo && has_avx2=1

# build_and_run NAME COMPILER FLAGS LINK KERNEL: fails with a message.
build_and_run() {
  local name=$1 cc=$2 flags=$3 link=$4 kernel=$5 cxx=clang++ dir=$out/$1 status got module
  [[ $cc == gcc ]] && cxx=g++
  rm -rf "$dir" && mkdir -p "$dir"
  # The module's machine code, where its symbols are read: the object, or
  # what was linked from it when the object holds the compiler's
  # intermediate code (-flto).
  module=$dir/hashtab.o
  [[ $flags == *-flto* ]] && module=$dir/adopter
  # shellcheck disable=SC2086  # flags are words
  { $cxx -O1 -g $flags -fno-exceptions -fno-rtti -Isrc -c src/hashtab.cpp -o "$dir/hashtab.o" &&
    $cc -O1 -g $flags -pthread -Isrc -c tests/adopter/adopter.c -o "$dir/adopter.o" &&
    if [[ $link == -shared ]]; then
      module=$dir/libhashtab.so
      $cc $flags -shared "$dir/hashtab.o" -o "$module" &&
        $cc $flags -pthread "$dir/adopter.o" -L"$dir" -lhashtab -Wl,-rpath,"$PWD/$dir" -o "$dir/adopter"
    else
      $cc $flags $link -pthread "$dir/adopter.o" "$dir/hashtab.o" -o "$dir/adopter"
    fi; } >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; echo "$name: build failed"; return 1; }
  if [[ $kernel == avx2 && $has_avx2 == 0 ]]; then
    echo "$name: this processor has no AVX2, so the program is not run"
  else
    # -pg and --coverage write their files into the working directory.
    # The sanitizers' runtimes place their shadow memory at fixed
    # addresses, which wide address randomisation may have taken; setarch
    # -R runs the program without it.
    local run=(./adopter)
    [[ $flags == *-fsanitize* ]] && run=(setarch "$(uname -m)" -R ./adopter)
    status=0
    (cd "$dir" && exec "${run[@]}") >"$dir/run.log" 2>&1 || status=$?
    ((status == 0)) || { cat "$dir/run.log"; echo "$name: the program failed, status $status"; return 1; }
  fi
  got=$(kernel_of "$module")
  [[ $got == "$kernel" ]] || { echo "$name: the object's kernel is $got, expected $kernel"; return 1; }
  if [[ $flags != *-fsanitize* && $kernel == load ]]; then
    local cpu
    for cpu in Nehalem SandyBridge IvyBridge; do
      status=0
      (cd "$dir" && exec qemu-x86_64 -cpu $cpu ./adopter) >"$dir/qemu.log" 2>&1 || status=$?
      ((status == 0)) || { cat "$dir/qemu.log"; echo "$name: failed on $cpu, status $status"; return 1; }
    done
    echo "$name: kernel $kernel, passed natively and on Nehalem, SandyBridge and IvyBridge"
  else
    echo "$name: kernel $kernel, passed"
  fi
}

# selected NAME: whether the command line asks for NAME (by default for all).
selected() { ((${#names[@]} == 0)) || [[ " ${names[*]} " == *" $1 "* ]]; }
names=("$@")
failed=()
while IFS='|' read -r name compiler flags link kernel _; do
  # read without IFS drops the table's padding around the one-word fields.
  read -r name <<<"$name"
  read -r compiler <<<"$compiler"
  read -r link <<<"$link"
  read -r kernel <<<"$kernel"
  [[ -n $name ]] || continue
  selected "$name" || continue
  build_and_run "$name" "$compiler" "$flags" "$link" "$kernel" || failed+=("$name")
done <<<"$sets"

# check NAME COMMAND...: runs a check after the table, if selected, which
# prints its own lines; a failure is counted under NAME.
check() {
  local name=$1
  shift
  selected "$name" || return 0
  "$@" || { echo "$name: failed"; failed+=("$name"); }
}

# The module's suite, built as a whole with GCC's -mgeneral-regs-only (no
# vector or floating-point register at all; the strictest of the builds
# without SSE above, whose adopter programs pass too): on the portable
# kernel without any setting.  Only the suite's targets are built: the
# tests of the SSE2 kernel pinned would stop at their #error here.
suite_without_sse() {
  local dir=$out/suite-general-regs
  { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DHASHTAB_WERROR=ON -DHASHTAB_BUILD_TOOLS=OFF \
      -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
      -DCMAKE_C_FLAGS=-mgeneral-regs-only -DCMAKE_CXX_FLAGS=-mgeneral-regs-only &&
    cmake --build "$dir" -j "$(nproc)" --target hashtab_tests hashtab_c_api_test; } \
    >"$dir.log" 2>&1 || { tail -30 "$dir.log"; return 1; }
  if ! { "$dir/tests/hashtab_tests" --gtest_brief=1 && "$dir/tests/hashtab_c_api_test"; } \
       >"$dir.run.log" 2>&1; then
    cat "$dir.run.log"; return 1
  fi
  local got
  got=$(kernel_of "$(find "$dir" -path '*hashtab_objects.dir*' -name 'hashtab.cpp.o')")
  [[ $got == portable ]] || { echo "suite-general-regs: the module's kernel is $got, expected portable"; return 1; }
  echo "suite-general-regs: the module's suite passed with -mgeneral-regs-only, kernel portable"
}

# Private copies.  Plugins that each compile the module in as the README's
# recipe for it says (its block private.mk: CXXFLAGS for the module, CFLAGS
# for the plugin), loaded into one program with RTLD_GLOBAL: each must
# export privatePluginRun alone, no name of the module's, and each one's
# calls must reach its own copy (tests/adopter/private_plugin.c checks).
# The copies differ, as two versions would: GCC's with the load-time
# choice, clang's with the portable kernel pinned, and clang's with the
# load-time choice, made by assembly there, and ZEL_HASHTAB_API defined as
# the hidden visibility attribute instead.  Last, as the control, two
# plugins built with the module's default ZEL_HASHTAB_API: the second one's
# calls reach the first one's copy, which the host must see.
private_copies() {
  local dir=$out/private cflags cxxflags plugins=() name cc kernel got exported
  rm -rf "$dir" && mkdir -p "$dir"
  cmake -DREADME=README.md -DBLOCK=private.mk -DOUT="$dir/private.mk" -P tests/readme_block.cmake
  cflags=$(sed -n 's/^CFLAGS += //p' "$dir/private.mk")
  cxxflags=$(sed -n 's/^CXXFLAGS += //p' "$dir/private.mk")
  [[ -n $cflags && -n $cxxflags ]] || { echo "private.mk: no CFLAGS or no CXXFLAGS line"; return 1; }
  # build_plugin NAME COMPILER CFLAGS CXXFLAGS: dir/NAME.so from the
  # plugin, compiled with CFLAGS, and the module, with CXXFLAGS.
  build_plugin() {
    local name=$1 cc=$2 cxx=clang++
    [[ $cc == gcc ]] && cxx=g++
    # shellcheck disable=SC2086  # flags are words
    { $cxx -O1 $4 -fno-exceptions -fno-rtti -Isrc -c src/hashtab.cpp -o "$dir/$name-hashtab.o" &&
      $cc -O1 -Wall -Wextra -Wpedantic -Werror $3 -Isrc -c tests/adopter/private_plugin.c -o "$dir/$name.o" &&
      $cc -shared "$dir/$name.o" "$dir/$name-hashtab.o" -o "$dir/$name.so"; } >>"$dir/build.log" 2>&1 ||
      { cat "$dir/build.log"; echo "private copies: $name failed to build"; return 1; }
  }
  # The other way doc/building.md gives, for the third plugin: the attribute.
  local hidden='-fPIC -DZEL_HASHTAB_API=__attribute__((visibility("hidden")))'
  while read -r name cc kernel api; do
    if [[ $api == attribute ]]; then
      build_plugin "$name" "$cc" "$hidden" "$hidden -DZEL_HASHTAB_KERNEL=$kernel" || return 1
    else
      build_plugin "$name" "$cc" "$cflags" "$cxxflags -DZEL_HASHTAB_KERNEL=$kernel" || return 1
    fi
    exported=$(nm -D --defined-only "$dir/$name.so" | awk '{ print $3 }' | xargs)
    [[ $exported == privatePluginRun ]] ||
      { echo "private copies: $name.so exports [$exported], expected [privatePluginRun]"; return 1; }
    if readelf -sW "$dir/$name.so" | awk '$5 != "LOCAL"' | grep -qi zel; then
      echo "private copies: $name.so has a global zel symbol:"
      readelf -sW "$dir/$name.so" | awk '$5 != "LOCAL"' | grep -i zel
      return 1
    fi
    got=$(kernel_of "$dir/$name.so")
    echo "private copies: $name.so exports privatePluginRun alone; its copy's kernel is $got"
    plugins+=("$dir/$name.so")
  done <<'PLUGINS'
gcc-load       gcc   ZEL_HASHTAB_KERNEL_AUTO     recipe
clang-portable clang ZEL_HASHTAB_KERNEL_PORTABLE recipe
clang-load     clang ZEL_HASHTAB_KERNEL_AUTO     attribute
PLUGINS
  gcc -O1 -Wall -Wextra -Wpedantic -Werror tests/adopter/private_host.c -ldl -o "$dir/host" >>"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log"; return 1; }
  "$dir/host" "${plugins[@]}" >"$dir/run.log" 2>&1 || { cat "$dir/run.log"; echo "private copies: a plugin reached another copy"; return 1; }
  echo "private copies: loaded together with RTLD_GLOBAL, each plugin's calls reach its own copy"
  # The control, with the module's default ZEL_HASHTAB_API.
  build_plugin exported-gcc gcc -fPIC "-fPIC -fvisibility=hidden" &&
    build_plugin exported-clang clang -fPIC \
      "-fPIC -fvisibility=hidden -DZEL_HASHTAB_KERNEL=ZEL_HASHTAB_KERNEL_PORTABLE" || return 1
  if "$dir/host" "$dir/exported-gcc.so" "$dir/exported-clang.so" >"$dir/control.log" 2>&1 ||
     ! grep -q 'exported-clang.so: zelHashTableInit reaches another' "$dir/control.log"; then
    cat "$dir/control.log"
    echo "private copies: exported copies did not collide, so the check above shows nothing"
    return 1
  fi
  echo "private copies: the control, copies with the default ZEL_HASHTAB_API, collides as it must"
}

# CMake's HASHTAB_KERNEL, each value (kernel_values), as a parent project
# sets it: the module object that the library is made of carries the
# kernel asked for (avx2 with a build for AVX2).  One build folder,
# configured again per value.
cmake_kernel_values() {
  local dir=$out/cmake-kernel value expected flags got
  for value in "${kernel_values[@]}"; do
    expected=$value flags=
    [[ $value == auto ]] && expected=load
    [[ $value == avx2 ]] && flags=-march=x86-64-v3
    { cmake -S . -B "$dir" -DHASHTAB_KERNEL=$value -DCMAKE_CXX_FLAGS="$flags" -DHASHTAB_WERROR=ON \
        -DHASHTAB_BUILD_TESTS=OFF -DHASHTAB_BUILD_TOOLS=OFF -DHASHTAB_INSTALL=OFF &&
      cmake --build "$dir" --target hashtab_objects; } >"$dir.$value.log" 2>&1 ||
      { tail -30 "$dir.$value.log"; echo "HASHTAB_KERNEL=$value: the build failed"; return 1; }
    got=$(kernel_of "$(find "$dir" -path '*hashtab_objects.dir*' -name 'hashtab.cpp.o')")
    [[ $got == "$expected" ]] ||
      { echo "HASHTAB_KERNEL=$value: the module's kernel is $got, expected $expected"; return 1; }
  done
  echo "HASHTAB_KERNEL: auto chooses at load time; ${kernel_values[*]:1} build that kernel alone"
}

# The module's oldest standard: C++11, with every warning an error.
cxx11() {
  if "$1" -std=c++11 -Wall -Wextra -Wpedantic -Werror -Isrc -c src/hashtab.cpp -o "$out/c++11-$1.o" \
     >"$out/c++11-$1.log" 2>&1; then
    echo "c++11-$1: the module compiles as C++11"
  else
    cat "$out/c++11-$1.log"; return 1
  fi
}

check suite-general-regs suite_without_sse
check private-copies private_copies
check cmake-kernel cmake_kernel_values
check c++11-g++ cxx11 g++
check c++11-clang++ cxx11 clang++

if ((${#failed[@]})); then
  echo "adopter builds failed: ${failed[*]}" >&2
  exit 1
fi
echo "adopter builds: all passed"
