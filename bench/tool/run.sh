#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times internstat against mawk, sort and uniq on real, generated and
# hostile key sets and measures peak memory; writes
# build/toolbench/results.md.
#   bench/tool/run.sh [CORE]     every command pinned to CORE (default 2)
#
# Inputs, written to build/toolbench once:
#   identifiers.txt  every identifier occurrence in /usr/include (bench/keysets.py)
#   repeated.txt     10^7 lines over the same 1,000 distinct keys
#   lines.txt        bench/make_lines.py 1000000, the README's --unique case
#   seq.txt          seq 1 3000000: many distinct short keys
#   flood-*.txt      keys that share the module's hash (flood_keys.py):
#                    65,536 of 16 blocks; 131,072 of 17; 32,768 of
#                    "GET /api/" and 15 blocks, each twice
set -euo pipefail
cd "$(dirname "$0")/../.."
core=${1:-2}

tests/platform/install_deps.sh bench
cmake --preset release >/dev/null
cmake --build --preset release -j 4 >/dev/null
tool=build/release/tools/internstat
work=build/toolbench
mkdir -p $work
[[ -s $work/identifiers.txt ]] || python3 bench/keysets.py identifiers >$work/identifiers.txt
[[ -s $work/repeated.txt ]] || python3 bench/tool/repeated_keys.py >$work/repeated.txt
[[ -s $work/lines.txt ]] || python3 bench/make_lines.py 1000000 >$work/lines.txt
[[ -s $work/seq.txt ]] || seq 1 3000000 >$work/seq.txt
[[ -s $work/flood-unique.txt ]] || python3 bench/tool/flood_keys.py 65536 16 >$work/flood-unique.txt
[[ -s $work/flood-count.txt ]] || python3 bench/tool/flood_keys.py 131072 17 >$work/flood-count.txt
[[ -s $work/flood-api.txt ]] || python3 bench/tool/flood_keys.py 32768 15 "GET /api/" 2 >$work/flood-api.txt

ids=$work/identifiers.txt
count_awk='{c[$0]++} END {for (k in c) print c[k] "\t" k}'
# Outputs agree before anything is timed; --count in order of first
# occurrence against a counting awk that keeps that order.
ordered_count='!($0 in c) {o[n++] = $0} {c[$0]++} END {for (i = 0; i < n; i++) print c[o[i]] "\t" o[i]}'
for input in $ids $work/flood-unique.txt $work/flood-count.txt $work/flood-api.txt; do
  cmp <($tool --unique $input) <(mawk '!seen[$0]++' $input)
  cmp <($tool --count $input) <(mawk "$ordered_count" $input)
done
# -f1 against awk's $1 split at TABs, printed as keys.
ordered_field_count=${ordered_count//\$0/\$1}
cmp <($tool --unique -f1 $ids) <(mawk -F'\t' '!seen[$1]++' $ids)
cmp <($tool --count -o -f1 $ids) <(mawk -F'\t' "$ordered_field_count" $ids)
cmp <($tool --top 10 $ids | cut -f1) <(LC_ALL=C sort $ids | uniq -c | sort -rn | head -10 | awk '{print $1}')

out=$work/results.md
time_group() {  # time_group TITLE COMMAND...
  local title=$1
  shift
  echo "### $title" >>$out
  echo >>$out
  taskset -c "$core" hyperfine -N --warmup 1 --runs 5 --export-markdown $work/group.md "$@" >/dev/null
  cat $work/group.md >>$out
  echo >>$out
}
peak_kib() {  # peak_kib COMMAND... : the command's peak resident memory in KiB
  taskset -c "$core" /usr/bin/time -v "$@" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ {print $2}'
}

{
  echo "# internstat benchmark results"
  echo
  echo "Written by \`bench/tool/run.sh $core\` on $(date -u +%F); $(nproc) cores, every"
  echo "command pinned to core $core. Inputs: $(wc -l <$ids) identifier lines"
  echo "($(sort -u $ids | wc -l) distinct, $(($(stat -c %s $ids) >> 20)) MiB);"
  echo "10^7 lines of 1,000 keys; make_lines.py 10^6. Compare ratios within one table."
  echo
} >$out

time_group "Identifiers: each distinct line once" \
  "$tool --unique $ids" "mawk '!seen[\$0]++' $ids"
time_group "Identifiers: count every line" \
  "$tool --count $ids" "mawk '$count_awk' $ids" "sh -c 'LC_ALL=C sort $ids | uniq -c'"
field_count_awk=${count_awk//\$0/\$1}
time_group "Identifiers, keyed on field 1 of TAB-separated fields: each distinct key once" \
  "$tool --unique -f1 $ids" "mawk -F'\\t' '!seen[\$1]++' $ids"
time_group "Identifiers, keyed on field 1: count every key" \
  "$tool --count -f1 $ids" "mawk -F'\\t' '$field_count_awk' $ids"
time_group "Identifiers: the ten most frequent" \
  "$tool --top 10 $ids" "sh -c 'LC_ALL=C sort $ids | uniq -c | sort -rn | head'"
time_group "make_lines.py 10^6: each distinct line once" \
  "$tool --unique $work/lines.txt" "mawk '!seen[\$0]++' $work/lines.txt"
time_group "65,536 keys sharing the module's hash: each once" \
  "$tool --unique $work/flood-unique.txt" "mawk '!seen[\$0]++' $work/flood-unique.txt"
time_group "131,072 keys sharing the module's hash: counted" \
  "$tool --count $work/flood-count.txt" "mawk '$count_awk' $work/flood-count.txt"
time_group "32,768 request lines sharing the module's hash, each twice: each once" \
  "$tool --unique $work/flood-api.txt" "mawk '!seen[\$0]++' $work/flood-api.txt"

peak_row() {  # peak_row LABEL COMMAND...: peak memory on both inputs, in MiB
  local label=$1
  shift
  printf '| `%s` | %s | %s | %s |\n' "$label" \
    "$(peak_kib "$@" $ids | awk '{printf "%.1f", $1 / 1024}')" \
    "$(peak_kib "$@" $work/repeated.txt | awk '{printf "%.1f", $1 / 1024}')" \
    "$(peak_kib "$@" $work/seq.txt | awk '{printf "%.1f", $1 / 1024}')"
}
{
  echo "### Peak resident memory (/usr/bin/time -v), MiB"
  echo
  echo "| command | identifiers | 10^7 lines of 1,000 keys | seq 1 3000000 |"
  echo "|---|---|---|---|"
  peak_row "internstat --unique" $tool --unique
  peak_row "internstat --count" $tool --count
  peak_row "internstat (report)" $tool
  peak_row "mawk '!seen[\$0]++'" mawk '!seen[$0]++'
  peak_row "mawk '$count_awk'" mawk "$count_awk"
} >>$out
# One line of 256 MiB in each mode, without an LF and with one: its peak
# memory.  --stats, --svg and -o beside a counting mode, where a second
# table (or the key apart from the line) could hold a second copy.
long_line() {  # long_line LF ARGS...: the peak of internstat ARGS on the line, in MiB
  local lf=$1
  shift
  # shellcheck disable=SC2068
  { head -c 256M /dev/zero | tr '\0' a; [[ -z $lf ]] || echo; } |
    taskset -c "$core" /usr/bin/time -v $tool $@ 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}'
}
{
  echo
  echo "### One line of 256 MiB: peak resident memory (/usr/bin/time -v), MiB"
  echo
  echo "| command | no LF | LF |"
  echo "|---|---|---|"
  for args in "" "--no-timings" "--json" "-i" "-f1 -F:" "-z" "--svg=/dev/null" "-u" "-c" "-t 1" "-u -o" \
              "-c -o -i" "-u --stats=/dev/null" "-u -i --stats=/dev/null" "-c -f1 -F: --stats=/dev/null" \
              "-c -o -i --svg=/dev/null"; do
    # shellcheck disable=SC2016,SC2086  # backquotes for the table; the words of $args
    printf '| `internstat%s` | %s | %s |\n' "${args:+ $args}" "$(long_line "" $args)" "$(long_line lf $args)"
  done
} >>$out
echo "wrote $out"
