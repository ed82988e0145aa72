#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks and runs the comparison, pinned to one core
# (BENCH_CPU, default the last): the tables under glibc's malloc, then all of
# them again in one process under mimalloc (Debian's libmimalloc2.0,
# preloaded), the module against its design floor (floor.cpp), the
# collision benchmark and internstat against mawk and sort.  Writes
# build/bench/results/results.md and results.png and prints the ratios
# against the targets under each allocator.  With --smoke, runs every
# benchmark once at a tiny size to prove it works (timings then mean
# nothing; the floor's checks against the module still hold) and writes
# nothing.
#   bench/run.sh [--smoke]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
smoke=0
[[ ${1:-} == --smoke ]] && smoke=1

build_benchmarks
mimalloc=/usr/lib/x86_64-linux-gnu/libmimalloc.so.2

if ((smoke)); then
  # Only whether each benchmark runs counts here: their reports, and the
  # context Google Benchmark prints beside them, go to a log shown on failure.
  log=$build/smoke.log
  : >$log
  smoke() { "$@" >>$log 2>&1 || { cat $log; echo "benchmark smoke pass: $* failed"; return 1; }; }
  BENCH_SIZES=100 smoke $build/bench/hashtab_bench --benchmark_min_time=0.001
  BENCH_SIZES=100 LD_PRELOAD=$mimalloc smoke $build/bench/hashtab_bench --benchmark_min_time=0.001
  if [[ -x $build/bench/hashtab_bench_ab ]]; then
    BENCH_SIZES=100 BENCH_AB_ROUNDS=2 smoke $build/bench/hashtab_bench_ab \
      --benchmark_min_time=0.001 --benchmark_format=json --benchmark_out=$build/smoke_ab.json
    smoke /usr/bin/python3 bench/ab_report.py smoke $build/smoke_ab.json
  fi
  smoke $build/bench/hashtab_bench_collisions --benchmark_min_time=0.001 \
    --benchmark_filter='/(6|7|8)$'
  FLOOR_SIZES=100,1000 FLOOR_ROUNDS=2 FLOOR_SAMPLE=0 smoke $build/bench/hashtab_bench_floor
  if [[ -x $build/bench/hashtab_bench_kernels ]]; then
    smoke $build/bench/hashtab_bench_kernels --benchmark_min_time=0.001
  fi
  echo "benchmark smoke pass: all benchmarks ran"
  exit 0
fi

pin_to_one_core
out=$build/results
mkdir -p $out
maps=($build/bench/hashtab_bench --benchmark_min_time=0.1 --benchmark_repetitions=3
      --benchmark_format=json)
echo "running the map comparison on core $cpu under glibc's malloc (about 5 minutes)..."
"${maps[@]}" --benchmark_out=$out/maps.json >/dev/null
echo "running it again under mimalloc ($mimalloc preloaded)..."
LD_PRELOAD=$mimalloc "${maps[@]}" --benchmark_out=$out/maps-mimalloc.json >/dev/null
echo "running the module against its design floor (about a minute)..."
$build/bench/hashtab_bench_floor >$out/floor.md
if [[ -x $build/bench/hashtab_bench_kernels ]]; then
  echo "running the hash kernels against each other..."
  $build/bench/hashtab_bench_kernels --benchmark_min_time=0.1 --benchmark_repetitions=3 \
    --benchmark_format=json --benchmark_out=$out/kernels.json >/dev/null
fi
echo "running the collision benchmark..."
$build/bench/hashtab_bench_collisions --benchmark_min_time=0.2 --benchmark_repetitions=3 \
  --benchmark_format=json --benchmark_out=$out/collisions.json >/dev/null

echo "timing internstat --unique against mawk and sort -u..."
python3 bench/make_lines.py 1000000 >$out/lines.txt
$build/tools/internstat --unique $out/lines.txt >$out/unique.internstat
mawk '!seen[$0]++' $out/lines.txt >$out/unique.mawk
cmp $out/unique.internstat $out/unique.mawk
hyperfine -N --warmup 2 --runs 10 --export-json $out/unique.json \
  "$build/tools/internstat --unique $out/lines.txt" \
  "mawk !seen[\$0]++ $out/lines.txt" \
  "sort -u $out/lines.txt" >/dev/null

# Debian's python3 has python3-matplotlib, whatever python3 comes first on PATH.
/usr/bin/python3 bench/report.py $out $out/results.md $out/results.png
echo "wrote $out/results.md and $out/results.png"
