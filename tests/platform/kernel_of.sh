#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints which hash kernel a file of the module's machine code (an object,
# a shared library, a program) carries, read from its symbols by the names
# of cmake/module_facts.sh:
#   load      it defines the module's indirect functions (nm type i,
#             kernel_load_time_functions), whose resolvers choose the kernel
#             when the program is loaded, and the AVX2 versions of its calls
#             they may bind (kernel_avx2_calls);
#   VALUE     else the one kernel whose function (kernel_functions) its
#             symbols name, as a template argument or as the function
#             itself, by its CMake value (kernel_values): portable, sse2 ...;
#   unclear (...)  anything else, with what it found.
# Used by the compile and adopters steps and by the suite's Kernels tests.
#   tests/platform/kernel_of.sh NM FILE    NM: nm, llvm-nm-14 or a target's nm
set -euo pipefail
. "$(dirname "$0")/../../cmake/module_facts.sh"
nm=$1 file=$2
symbols=$("$nm" -C "$file")
indirect=()
for name in "${kernel_load_time_functions[@]}"; do
  grep -Eq " i (.*::)?$name(\(|$)" <<<"$symbols" && indirect+=("$name")
done
calls=()
for name in "${kernel_avx2_calls[@]}"; do
  grep -Eq " [tT] (.*::)?$name(\(|$)" <<<"$symbols" && calls+=("$name")
done
if ((${#indirect[@]} == ${#kernel_load_time_functions[@]} &&
      ${#calls[@]} == ${#kernel_avx2_calls[@]})); then
  echo load
  exit 0
fi
found=()
for i in "${!kernel_values[@]}"; do
  [[ ${kernel_functions[i]} != - ]] || continue
  # Demangled (GNU), or as MSVC mangles it, which llvm-nm does not demangle.
  grep -Eq "zel_hash::${kernel_functions[i]}([^A-Za-z0-9_]|$)|[?]${kernel_functions[i]}@zel_hash@@" \
    <<<"$symbols" && found+=("${kernel_values[i]}")
done
if ((${#found[@]} == 1 && ${#indirect[@]} == 0)); then
  echo "${found[0]}"
else
  echo "unclear (kernels: ${found[*]}; indirect functions: ${indirect[*]}; AVX2 calls: ${calls[*]})"
fi
