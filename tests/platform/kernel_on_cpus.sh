#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The native test programs on x86-64 processors without AVX2 (qemu-x86_64
# -cpu Nehalem and -cpu core2duo) and, as the control, with it (-cpu
# Haswell).  A pass alone shows little: older qemu runs AVX2 instructions
# whatever processor it reports (Debian 12's 7.2 stops them with SIGILL), and
# a program that never reached a kernel would pass too.  So each program runs
# with qemu's translation log on, and tests/platform/kernel_blocks.py counts the
# translated blocks that start in each kernel's entry points.  A processor
# without AVX2 must reach the SSE2 entry points and never the AVX2 ones;
# Haswell the other way round.
#
#   tests/platform/kernel_on_cpus.sh [BUILD_DIR]    default build/dev (the dev preset)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/dev}
if [[ $# -eq 0 ]]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev -j "$(nproc)" >/dev/null
fi
logs=$build/qemu-cpus
mkdir -p "$logs"

# program and arguments; each links the module and calls both functions.
runs=(
  "hashtab_tests --gtest_brief=1"
  "hashtab_hpp_tests --gtest_brief=1"
  "hashtab_c_api_test"
  "hashtab_readme_example"
  "fuzz/hashtab_fuzz_replay tests/fuzz/corpus tests/fuzz/regressions"
)

failed=0
for cpu in Nehalem core2duo Haswell; do
  if [[ $cpu == Haswell ]]; then expected=avx2; else expected=sse2; fi
  for run in "${runs[@]}"; do
    read -r program args <<<"$run"
    log=$logs/$cpu-${program##*/}.log
    # shellcheck disable=SC2086  # args are words
    # qemu warns on standard error about CPU features it does not model.
    qemu-x86_64 -cpu "$cpu" -d in_asm -D "$log" "$build/tests/$program" $args \
      >"$log.out" 2>"$log.err" ||
      { cat "$log.out" "$log.err"; echo "$program failed on $cpu" >&2; failed=1; continue; }
    read -r _ avx2 _ sse2 < <(python3 tests/platform/kernel_blocks.py "$build/tests/$program" "$log")
    echo "$cpu: $program: blocks in AVX2 entry points $avx2, in SSE2 entry points $sse2"
    if [[ $expected == sse2 ]]; then ran=$sse2 other=$avx2; else ran=$avx2 other=$sse2; fi
    if ((ran == 0 || other != 0)); then
      echo "$program on $cpu did not run the $expected kernel" >&2
      failed=1
    fi
    if [[ $program == hashtab_readme_example ]] &&
       ! cmp -s "$log.out" tests/readme_example.out; then
      echo "the README example printed on $cpu:" >&2
      cat "$log.out" >&2
      failed=1
    fi
    rm -f "$log"  # the translation logs are large; the counts are printed
  done
done
((failed == 0))
echo "kernel choice: SSE2 on Nehalem and core2duo, AVX2 on Haswell"
