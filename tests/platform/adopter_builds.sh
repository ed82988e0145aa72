#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The module built as adopters build it: src/hashtab.cpp compiled with a
# set of flags, tests/adopter/adopter.c (four threads, a table each, heap
# keys, lookups from other buffers) compiled with the same flags and
# linked as the set says, straight through the compilers, then run.  Each
# program must exit 0 with no sanitizer report (the reports are fatal).
# The object's symbols show how its kernel is chosen: "load" (AVX2 or SSE2,
# by the indirect functions' resolvers when the program is loaded), or the
# one kernel compiled in.  Programs built without a sanitizer that choose
# at load time run again on processors without AVX2 (qemu-x86_64 -cpu
# Nehalem, and SandyBridge and IvyBridge, which have AVX), where the
# resolvers must choose SSE2: qemu stops AVX2 instructions there.  Last,
# the module compiles with -std=c++11 and no warning under both compilers.
#
#   tests/platform/adopter_builds.sh [NAME...]    default every set below
set -euo pipefail
cd "$(dirname "$0")/../.."
tests/platform/install_deps.sh adopters
out=build/adopters
mkdir -p "$out"

# name | compiler | compile and link flags | link-only flags | kernel | what it catches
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
'

# Sanitizer reports end the program with status 66.
export TSAN_OPTIONS=halt_on_error=1:exitcode=66
export MSAN_OPTIONS=halt_on_error=1:exitcode=66
export ASAN_OPTIONS=halt_on_error=1:exitcode=66:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# The kernel an object's symbols show: "load" where it defines indirect
# functions (nm type i), else the one kernel its functions were
# instantiated for (the template arguments hashtab.cpp gives them).
kernel_of() {
  local symbols
  symbols=$(nm -C "$1")
  if grep -q ' i ' <<<"$symbols"; then echo load; return; fi
  local avx2=0 sse2=0
  grep -q '<&zel_hash::hashAvx2>' <<<"$symbols" && avx2=1
  grep -q '<&zel_hash::hashSse2>' <<<"$symbols" && sse2=1
  case $avx2$sse2 in 10) echo avx2 ;; 01) echo sse2 ;; *) echo "unclear (avx2 $avx2, sse2 $sse2)" ;; esac
}

has_avx2=0
grep -qw avx2 /proc/cpuinfo && has_avx2=1

# build_and_run NAME COMPILER FLAGS LINK KERNEL: fails with a message.
build_and_run() {
  local name=$1 cc=$2 flags=$3 link=$4 kernel=$5 cxx=clang++ dir=$out/$1 status got
  [[ $cc == gcc ]] && cxx=g++
  rm -rf "$dir" && mkdir -p "$dir"
  # shellcheck disable=SC2086  # flags are words
  { $cxx -O1 -g $flags -fno-exceptions -fno-rtti -Isrc -c src/hashtab.cpp -o "$dir/hashtab.o" &&
    $cc -O1 -g $flags -pthread -Isrc -c tests/adopter/adopter.c -o "$dir/adopter.o" &&
    $cc $flags $link -pthread "$dir/adopter.o" "$dir/hashtab.o" -o "$dir/adopter"; } \
    >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; echo "$name: build failed"; return 1; }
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
  got=$(kernel_of "$dir/hashtab.o")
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

failed=()
while IFS='|' read -r name compiler flags link kernel _; do
  # read without IFS drops the table's padding around the one-word fields.
  read -r name <<<"$name"
  read -r compiler <<<"$compiler"
  read -r kernel <<<"$kernel"
  [[ -n $name ]] || continue
  if (($#)) && [[ " $* " != *" $name "* ]]; then continue; fi
  build_and_run "$name" "$compiler" "$flags" "$link" "$kernel" || failed+=("$name")
done <<<"$sets"

# The module's oldest standard: C++11, with every warning an error.
if (($# == 0)); then
  for cxx in g++ clang++; do
    if $cxx -std=c++11 -Wall -Wextra -Wpedantic -Werror -Isrc -c src/hashtab.cpp -o "$out/c++11-$cxx.o" \
       >"$out/c++11-$cxx.log" 2>&1; then
      echo "c++11-$cxx: the module compiles as C++11"
    else
      cat "$out/c++11-$cxx.log"; echo "c++11-$cxx: failed"; failed+=("c++11-$cxx")
    fi
  done
fi

if ((${#failed[@]})); then
  echo "adopter builds failed: ${failed[*]}" >&2
  exit 1
fi
echo "adopter builds: all passed"
