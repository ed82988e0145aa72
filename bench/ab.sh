#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the module of this tree ("after") against the module of an earlier
# revision ("before", default fb5dd95) in one binary, pinned to one core,
# AB_ROUNDS rounds that alternate which side goes first; the fastest round
# of each side counts.  Prints the before/after table and writes it to
# build/bench/results/ab.md.
#   bench/ab.sh [REV]
# Environment: BENCH_CPU (the core; default the last one), AB_ROUNDS (6),
# AB_MIN_TIME (0.05 s per benchmark), BENCH_SIZES (1000,10000,100000),
# AB_FILTER (a --benchmark_filter regular expression, e.g. '^build/short/';
# default every case).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

if [[ -n ${1:-} ]]; then build_benchmarks -DHASHTAB_BASELINE_REV="$1"; else build_benchmarks; fi
binary=$build/bench/hashtab_bench_ab
if [[ ! -x $binary ]]; then
  echo "ab.sh: no before/after binary (cmake said why: no such revision in a git checkout)" >&2
  exit 1
fi

pin_to_one_core
rounds=${AB_ROUNDS:-6}
min_time=${AB_MIN_TIME:-0.05}
export BENCH_SIZES=${BENCH_SIZES:-1000,10000,100000}
out=$build/results
mkdir -p $out
echo "running $rounds rounds of before/after on core $cpu..."
BENCH_AB_ROUNDS=$rounds $binary --benchmark_min_time="$min_time" --benchmark_filter="${AB_FILTER:-.}" \
  --benchmark_format=json --benchmark_out=$out/ab.json >/dev/null

settings="Fastest of $rounds rounds of \`hashtab_bench_ab\` (\`bench/ab.sh\`), pinned to one core,\
 --benchmark_min_time=$min_time, sizes $BENCH_SIZES${AB_FILTER:+, cases matching $AB_FILTER}."
table=$(/usr/bin/python3 bench/ab_report.py "$settings" $out/ab.json)
echo "$table" | tee $out/ab.md
echo "wrote $out/ab.md"
