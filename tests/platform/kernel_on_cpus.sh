#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The native test programs and internstat on x86-64 processors without
# AVX2 (qemu-x86_64 -cpu Nehalem and -cpu core2duo, and SandyBridge and
# IvyBridge, which have AVX but not AVX2) and, as the control, with it
# (-cpu Haswell).  Then two processors that only the processor test's
# details tell apart, each with the suite and the C API test: a Haswell
# without AVX2 (Haswell,-avx2: AVX, BMI1 and the rest of leaf 7 kept, as
# AMD's Piledriver has them), which must get SSE2, and a Haswell whose
# highest CPUID leaf is 7 (level=7), which must get AVX2.  A pass alone
# shows little: older qemu runs AVX2 instructions whatever processor it
# reports (Debian 12's 7.2 stops them with SIGILL), and a program that
# never reached a kernel would pass too.
# So each program runs with qemu's translation log on, and
# tests/platform/kernel_blocks.py counts the translated blocks that start in
# each kernel's entry points; for internstat's programs, which hash lines
# with the kernel the module's choice gives them, in the kernels' own
# functions too.  A processor without AVX2 must reach the SSE2 entry points
# and never the AVX2 ones; Haswell the other way round.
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

# program (in the build directory) and arguments; each links the module
# and calls both functions.  "tool" marks internstat's programs, run in
# the report's modes: its counting modes hash with a seeded hash of their
# own, not with the module's kernels.
runs=(
  "tests/hashtab_tests --gtest_brief=1"
  "tests/hashtab_hpp_tests --gtest_brief=1"
  "tests/hashtab_c_api_test"
  "tests/hashtab_readme_example"
  "tests/fuzz/hashtab_fuzz_replay tests/fuzz/corpus tests/fuzz/regressions"
  "tool tools/internstat --json src/hashtab.cpp"
  "tool tools/internstat --sample"
  "tool tests/tool/internstat_unit_tests --gtest_brief=1"
)

# The programs for the processors that differ only in the details: the
# suite, whose kernel choice tests compare with the compiler runtime's
# detection, and a C program.
short_runs=("tests/hashtab_tests --gtest_brief=1" "tests/hashtab_c_api_test")

# run_on CPU KERNEL RUN...: the programs RUN on one processor, each of
# which must run the kernel KERNEL (avx2 or sse2); fails if any check does.
run_on() {
  local cpu=$1 expected=$2 failed=0 run count program args log avx2 sse2 ran other
  shift 2
  for run in "$@"; do
    count=()
    if [[ $run == tool\ * ]]; then count=(--kernel-functions) run=${run#tool }; fi
    read -r program args <<<"$run"
    log=$logs/${cpu//[^A-Za-z0-9]/_}-${program##*/}${args:+-${args//[^a-z]/}}.log
    # shellcheck disable=SC2086  # args are words
    # qemu warns on standard error about CPU features it does not model.
    qemu-x86_64 -cpu "$cpu" -d in_asm -D "$log" "$build/$program" $args \
      >"$log.out" 2>"$log.err" ||
      { cat "$log.out" "$log.err"; echo "$program failed on $cpu"; failed=1; continue; }
    read -r _ avx2 _ sse2 < <(python3 tests/platform/kernel_blocks.py "${count[@]}" "$build/$program" "$log")
    echo "$cpu: $program $args: blocks in AVX2 entry points $avx2, in SSE2 entry points $sse2"
    if [[ $expected == sse2 ]]; then ran=$sse2 other=$avx2; else ran=$avx2 other=$sse2; fi
    if ((ran == 0 || other != 0)); then
      echo "$program on $cpu did not run the $expected kernel"
      failed=1
    fi
    if [[ $program == tests/hashtab_readme_example ]] &&
       ! cmp -s "$log.out" tests/readme_example.out; then
      echo "the README example printed on $cpu:"
      cat "$log.out"
      failed=1
    fi
    rm -f "$log"  # the translation logs are large; the counts are printed
  done
  return $failed
}

# The processors run side by side, as many at a time as there are cores;
# each one's report is printed when all have ended.  cpu kernel programs:
cpus=(
  "Nehalem         sse2 all"
  "core2duo        sse2 all"
  "SandyBridge     sse2 all"
  "IvyBridge       sse2 all"
  "Haswell         avx2 all"
  "Haswell,-avx2   sse2 short"
  "Haswell,level=7 avx2 short"
)
failed=0
pids=()
for i in "${!cpus[@]}"; do
  read -r cpu kernel programs <<<"${cpus[$i]}"
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
  if [[ $programs == all ]]; then
    run_on "$cpu" "$kernel" "${runs[@]}" >"$logs/$i.report" 2>&1 &
  else
    run_on "$cpu" "$kernel" "${short_runs[@]}" >"$logs/$i.report" 2>&1 &
  fi
  pids+=($!)
done
for i in "${!cpus[@]}"; do
  wait "${pids[$i]}" || failed=1
  cat "$logs/$i.report"
done
((failed == 0))
echo "kernel choice: SSE2 on Nehalem, core2duo, SandyBridge, IvyBridge and Haswell without AVX2," \
  "AVX2 on Haswell and on Haswell with CPUID leaves up to 7"
