#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs both fuzz targets, then checks and measures what they found:
#
#   1. hashtab_fuzz and internstat_fuzz_reader each for FUZZ_SECONDS
#      (default 60) on JOBS processes (default 1), from their seeds and
#      regression inputs into a work corpus, build/fuzz/TARGET.corpus, kept
#      from one run to the next.  These builds have the module's asserts on
#      and no sanitizer: AddressSanitizer and UndefinedBehaviorSanitizer
#      each make an execution three to four times slower.
#   2. Every input of both work corpora and seeds again under
#      AddressSanitizer and UndefinedBehaviorSanitizer.
#   3. The line coverage of the module, the kernels and the tool's sources
#      over the seeds and the work corpora, from clang's source-based
#      coverage.
#   4. A summary: per target the executions, executions per second, the
#      edges and features libFuzzer covered and the corpus size; and the
#      coverage table.
#
# A crash is written to build/fuzz as crash-* (or found by step 2); once the
# fault is fixed it goes into tests/fuzz/regressions or
# tests/fuzz/reader_regressions, which every build replays as a test.
#
#   tests/fuzz/run_fuzz.sh                      one minute each, one job
#   FUZZ_SECONDS=3600 JOBS=8 tests/fuzz/run_fuzz.sh   (make fuzz does this)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-1}
build_jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

tests/platform/install_deps.sh fuzz

configure() {  # configure DIR [cmake args...]
  local dir=$1
  shift
  mkdir -p build
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
    -DHASHTAB_BUILD_TOOLS=OFF -DHASHTAB_INSTALL=OFF -DHASHTAB_WERROR=OFF "$@" \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
}
build() {  # build DIR TARGET...
  local dir=$1
  shift
  cmake --build "$dir" -j "$build_jobs" --target "$@" >"$dir.build.log" 2>&1 ||
    { tail -50 "$dir.build.log"; return 1; }
}
targets=(hashtab_fuzz internstat_fuzz_reader)
declare -A seeds=([hashtab_fuzz]="tests/fuzz/corpus tests/fuzz/regressions"
                  [internstat_fuzz_reader]="tests/fuzz/reader_corpus tests/fuzz/reader_regressions")
declare -A max_len=([hashtab_fuzz]=1024 [internstat_fuzz_reader]=8192)
declare -A replay=([hashtab_fuzz]=hashtab_fuzz_replay [internstat_fuzz_reader]=internstat_fuzz_reader_replay)
configure build/fuzz -DHASHTAB_BUILD_FUZZERS=ON
configure build/fuzz-asan -DHASHTAB_BUILD_FUZZERS=ON -DHASHTAB_SANITIZE=ON
coverage="-fprofile-instr-generate -fcoverage-mapping"
configure build/fuzz-coverage -DCMAKE_C_FLAGS="$coverage" -DCMAKE_CXX_FLAGS="$coverage"
build build/fuzz "${targets[@]}"
build build/fuzz-asan "${targets[@]}"
build build/fuzz-coverage "${replay[@]}"

existing_seeds() {  # the seed folders of $1 that exist
  local folder
  for folder in ${seeds[$1]}; do
    if [[ -d $folder ]]; then echo "$folder"; fi
  done
}

status=0
declare -A summary
for target in "${targets[@]}"; do
  work=build/fuzz/$target.corpus
  log=build/fuzz/$target.log
  mkdir -p "$work"
  echo "=== fuzzing $target for $seconds s on $jobs job(s)"
  options=(-max_total_time="$seconds" -max_len="${max_len[$target]}" -print_final_stats=1
           -artifact_prefix=build/fuzz/)
  ((jobs > 1)) && options+=(-fork="$jobs")
  # shellcheck disable=SC2046
  build/fuzz/tests/fuzz/$target "${options[@]}" "$work" $(existing_seeds "$target") >"$log" 2>&1 ||
    status=1
  grep -E 'ERROR|mismatch|SUMMARY' "$log" || true
  # The last progress line: "#N ... cov: E ft: F ...", N executions in all.
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  runs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$last")
  runs=${runs:-0}
  rate=$((runs / seconds / jobs))
  edges=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")
  features=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$last")
  corpus=$(find "$work" -type f | wc -l)
  summary[$target]=$(printf '%-24s %12s %8s %7s %9s %7s' "$target" "$runs" "$rate" "$edges" "$features" \
    "$corpus")

  echo "=== replaying $target's corpus under AddressSanitizer and UBSan"
  # shellcheck disable=SC2046
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build/fuzz-asan/tests/fuzz/$target -runs=0 -artifact_prefix=build/fuzz/ \
    "$work" $(existing_seeds "$target") >"$log.asan" 2>&1 || { status=1; tail -30 "$log.asan"; }

  echo "=== measuring $target's coverage"
  rm -rf "build/fuzz-coverage/$target.profraw.d"
  # shellcheck disable=SC2046
  LLVM_PROFILE_FILE="build/fuzz-coverage/$target.profraw.d/%p.profraw" \
    "build/fuzz-coverage/tests/fuzz/${replay[$target]}" "$work" $(existing_seeds "$target") >/dev/null
done
llvm-profdata-14 merge -o build/fuzz-coverage/all.profdata build/fuzz-coverage/*.profraw.d/*.profraw
objects=(build/fuzz-coverage/tests/fuzz/hashtab_fuzz_replay
         -object build/fuzz-coverage/tests/fuzz/internstat_fuzz_reader_replay)
# The tool's headers too: the key's fields and fold, the hashes and the
# counters' fast paths are inline code there.
sources=("$PWD"/src/hashtab.cpp "$PWD"/src/hash_kernels.h "$PWD"/tools/*.cpp "$PWD"/tools/*/*.cpp "$PWD"/tools/*/*.h)
llvm-cov-14 report -instr-profile=build/fuzz-coverage/all.profdata "${objects[@]}" "${sources[@]}" \
  >build/fuzz-coverage/report.txt 2>build/fuzz-coverage/report.log
llvm-cov-14 show -instr-profile=build/fuzz-coverage/all.profdata "${objects[@]}" "${sources[@]}" \
  >build/fuzz-coverage/lines.txt 2>>build/fuzz-coverage/report.log

echo
echo "=== fuzz summary ($seconds s per target, $jobs job(s); executions per second per job;"
echo "    edges and features as libFuzzer counts them, which differs with and without -fork)"
printf '%-24s %12s %8s %7s %9s %7s\n' target executions "per job" edges features corpus
for target in "${targets[@]}"; do echo "${summary[$target]}"; done
echo
echo "=== line coverage over the seeds and the work corpora (build/fuzz-coverage/lines.txt per line)"
cut -c1-150 build/fuzz-coverage/report.txt
if ls build/fuzz/crash-* >/dev/null 2>&1; then
  echo "crashes: $(ls build/fuzz/crash-*)"
  status=1
fi
exit "$status"
