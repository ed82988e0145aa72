#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The module on wasm32-wasi: compiled by clang against Debian's libc++ and
# wasi-libc headers (wasm32 has no SSE2, so the portable kernel), linked into
# the C API test and the README example, and run under node's WASI.
#
#   tests/platform/wasi_check.sh [BUILD_DIR]    default build/wasi
set -euo pipefail
cd "$(dirname "$0")/../.."
. tests/platform/platform_lib.sh
. cmake/module_facts.sh
out=${1:-build/wasi}
rm -rf "$out" && mkdir -p "$out"
warnings=(-Wall -Wextra -Wpedantic -Werror -Wundef)

clang++-14 --target=wasm32-wasi -std=c++17 -O2 "${warnings[@]}" "${module_flags[@]}" \
  "${module_definitions[@]/#/-D}" -Isrc -c src/hashtab.cpp -o "$out/hashtab.o"
cmake -DNM=llvm-nm-14 -DFILE="$out/hashtab.o" -DMODE=object -P tests/check_exports.cmake
for program in c_api_test readme_example; do
  clang-14 --target=wasm32-wasi -std=c11 -O2 "${warnings[@]}" -Isrc "tests/$program.c" \
    "$out/hashtab.o" -o "$out/$program.wasm"
done

# Debian 12's node 18 wants the flag for WASI; node 20 accepts and ignores
# it.  Both warn that WASI is experimental.
wasi_run() { node --experimental-wasi-unstable-preview1 --no-warnings tests/platform/wasi_run.mjs "$@"; }
wasi_run "$out/c_api_test.wasm"
expect_readme_output wasi_run "$out/readme_example.wasm"
echo "wasm32-wasi: the C API test and the README example pass under node"
