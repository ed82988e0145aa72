#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs, from Debian's packages, what the test matrix and the benchmarks
# need and this machine lacks.  Idempotent: a machine that has everything is
# left alone and no package list is fetched.
#   install_deps.sh [native|matrix|platforms|fuzz|bench|deb|adopters]...
set -euo pipefail

native=(cmake make g++ libgtest-dev googletest python3 pkg-config binutils groff-base librsvg2-bin)
matrix=(g++-i686-linux-gnu g++-arm-linux-gnueabihf g++-powerpc-linux-gnu qemu-user
        clang libclang-rt-14-dev clang-tidy cppcheck valgrind binutils)
# Windows: the MinGW-w64 cross compiler, and Wine to run what it builds.
matrix+=(g++-mingw-w64-x86-64-posix wine64)
bench=(libbenchmark-dev libabsl-dev libboost1.81-dev libglib2.0-dev pkg-config
       python3-matplotlib mawk hyperfine time)
# The fuzz runs: libFuzzer, the sanitizers and source-based coverage.
fuzz=(clang libclang-rt-14-dev llvm-14)
# The platform checks: three more qemu-user targets and x86-64 processors
# without AVX2, musl, the compile checks of targets that cannot run here
# (clang, llvm-nm, llvm-objdump) and wasm32-wasi run under node.
platforms=(g++-aarch64-linux-gnu g++-riscv64-linux-gnu g++-s390x-linux-gnu qemu-user
           musl-tools clang-14 llvm-14 lld-14 wasi-libc libc++-14-dev-wasm32
           libclang-rt-14-dev-wasm32 nodejs python3 binutils)
# The adopter builds (tests/platform/adopter_builds.sh): GCC's and clang's
# sanitizer runtimes, glibc's static libraries, qemu for a processor without
# AVX2, and setarch.
adopters=(gcc g++ clang libclang-rt-14-dev libc6-dev qemu-user binutils util-linux)
# Building the Debian packages, checking them, the ABI and the manual pages.
deb=(build-essential debhelper dpkg-dev lintian abigail-tools groff-base man-db
     g++-i686-linux-gnu)

wanted=()
for set in "${@:-native}"; do
  case $set in
    native) wanted+=("${native[@]}") ;;
    matrix) wanted+=("${native[@]}" "${matrix[@]}" "${fuzz[@]}") ;;
    platforms) wanted+=("${native[@]}" "${platforms[@]}") ;;
    fuzz) wanted+=("${native[@]}" "${fuzz[@]}") ;;
    bench) wanted+=("${native[@]}" "${bench[@]}") ;;
    deb) wanted+=("${native[@]}" "${deb[@]}") ;;
    adopters) wanted+=("${adopters[@]}") ;;
    *) echo "install_deps.sh: unknown set '$set'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || missing+=("$pkg")
done
((${#missing[@]} == 0)) && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
