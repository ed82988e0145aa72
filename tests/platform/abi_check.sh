#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared library's ABI against the baselines in tests/platform/abi/: the four
# functions with their arguments and results, both record layouts, the
# SONAME, the symbol versions and the needed libraries, on x86-64 and i686.
#
#   tests/platform/abi_check.sh [MODE...]   modes, default check:
#     check      build each target with debug info and compare with abidiff;
#                any difference fails with abidiff's report
#     selftest   in scratch copies of the tree: a changed record field fails
#                the check, a new function inside the module does not
#     update     rewrite the baselines from this tree (an intended change;
#                it needs a new SONAME)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
targets=(x86_64 i686)
baseline() { echo "$root/tests/platform/abi/$1.abi"; }

# dump SOURCE TARGET OUT: builds SOURCE's shared library for TARGET and
# writes its ABI description to OUT.
dump() {
  local source=$1 target=$2 out=$3
  local dir=$source/build/abi-$target
  local map=-ffile-prefix-map=$source=.
  local args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHASHTAB_BUILD_TESTS=OFF
              -DHASHTAB_BUILD_TOOLS=OFF "-DCMAKE_C_FLAGS=$map" "-DCMAKE_CXX_FLAGS=$map")
  [[ $target == x86_64 ]] || args+=("-DCMAKE_TOOLCHAIN_FILE=$source/cmake/toolchain-$target.cmake")
  mkdir -p "$source/build"
  { cmake -S "$source" -B "$dir" "${args[@]}" &&
    cmake --build "$dir" --target hashtab_shared -j 4; } >"$dir.log" 2>&1 ||
    { tail -30 "$dir.log"; return 1; }
  # Only what the interface defines: no paths, line numbers or parameter
  # names, and no type private to the module's source, so that rewriting
  # the module's inside leaves the description as it is.
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --no-parameter-names \
    --type-id-style hash --headers-dir "$source/src" --drop-private-types \
    --drop-undefined-syms --out-file "$out" "$dir/libhashtab.so.1"
}

# compare SOURCE TARGET: 0 when SOURCE's library matches the baseline;
# otherwise prints abidiff's report and fails.
compare() {
  local current=$1/build/abi-$2.abi
  dump "$1" "$2" "$current"
  # --harmless: a renamed field or typedef breaks callers' sources, so it
  # counts as a change too.
  abidiff --harmless "$(baseline "$2")" "$current" || { echo "ABI of $2 differs from $(baseline "$2")"; return 1; }
}

mode_check() {
  for target in "${targets[@]}"; do
    compare "$root" "$target"
    echo "abi $target: matches $(baseline "$target")"
  done
}

mode_update() {
  mkdir -p "$root/tests/platform/abi"
  for target in "${targets[@]}"; do
    dump "$root" "$target" "$(baseline "$target")"
    echo "abi $target: wrote $(baseline "$target")"
  done
}

# Each case: name, the files to edit, a sed expression that changes each of
# them, the expected outcome, and for a difference a word the report names.
selftest_cases=(
  "record-field-widened|src/hashtab.h|s/uint32_t entryCount;/uint64_t entryCount;/|differs|entryCount"
  "record-field-renamed|src/hashtab.h src/hashtab.cpp|s/\\bgrowLimit\\b/growBound/g|differs|growBound"
  "internal-function-added|src/hashtab.cpp|\$a int zelInternalHelper(int n) { return n + 1; }|matches|"
)

mode_selftest() {
  local case name files file edit expect word scratch report outcome
  for case in "${selftest_cases[@]}"; do
    IFS='|' read -r name files edit expect word <<<"$case"
    scratch=$root/build/abi-selftest/$name
    rm -rf "$scratch" && mkdir -p "$scratch"
    git ls-files -z --cached --others --exclude-standard |
      tar --null -T - -cf - | tar -xf - -C "$scratch"
    for file in $files; do
      sed -i "$edit" "$scratch/$file"
      ! cmp -s "$file" "$scratch/$file" || { echo "selftest $name: $file unchanged"; return 1; }
    done
    if report=$(compare "$scratch" x86_64 2>&1); then outcome=matches; else outcome=differs; fi
    if [[ $outcome != "$expect" || ( -n $word && $report != *"$word"* ) ]]; then
      printf 'selftest %s: ABI %s, expected it to be %s\n%s\n' "$name" "$outcome" "$expect" "$report"
      return 1
    fi
    echo "selftest $name: ABI $outcome, as expected"
  done
}

for mode in "${@:-check}"; do
  case $mode in
    check | update | selftest) "mode_$mode" ;;
    *) echo "abi_check.sh: unknown mode '$mode'" >&2; exit 2 ;;
  esac
done
