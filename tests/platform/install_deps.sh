#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs, from Debian's packages, what a step of the test matrix (or the
# benchmarks, or a fuzz campaign) needs and this machine lacks.  A step's
# own set is named as the step; a step whose packages a set already holds
# names that set instead, in run_matrix.sh's table (asan: clang), so no two
# sets are the same (tests/fact_copies.py checks that, and that every set
# a step names is here).  Every set brings the native build's packages.
# Idempotent: a machine that has everything is left alone and no package
# list is fetched.
#   install_deps.sh [SET...]    default native; sets: the names below
#   install_deps.sh --list      each set and its packages, tab-separated
set -euo pipefail

declare -A sets=(
  [native]="cmake make g++ libgtest-dev googletest python3 pkg-config binutils groff-base librsvg2-bin mawk"
  # clang and its sanitizers' runtimes: the clang and the asan steps.
  [clang]="clang libclang-rt-14-dev"
  [i686]="g++-i686-linux-gnu"
  [armhf]="g++-arm-linux-gnueabihf qemu-user"
  [powerpc]="g++-powerpc-linux-gnu qemu-user"
  [aarch64]="g++-aarch64-linux-gnu qemu-user"
  [riscv64]="g++-riscv64-linux-gnu qemu-user"
  [s390x]="g++-s390x-linux-gnu qemu-user"
  # qemu-x86_64 with older processors.
  [cpus]="qemu-user"
  [musl]="musl-tools"
  # clang for the targets that cannot run here, with llvm-nm and
  # llvm-objdump; GCC for every Linux target the matrix runs.
  [compile]="clang clang-14 llvm-14 g++-i686-linux-gnu g++-arm-linux-gnueabihf g++-powerpc-linux-gnu
             g++-aarch64-linux-gnu g++-riscv64-linux-gnu g++-s390x-linux-gnu"
  [wasi]="clang-14 llvm-14 lld-14 wasi-libc libc++-14-dev-wasm32 libclang-rt-14-dev-wasm32 nodejs"
  # The MinGW-w64 cross compiler, and Wine to run what it builds.
  [windows]="g++-mingw-w64-x86-64-posix wine64"
  # valgrind, and the 32-bit x86 compiler and libraries (of Debian's i386
  # architecture, added to dpkg on the way) for the suite as a dynamic
  # 32-bit program; without glibc's i386 debug information valgrind stops
  # at start-up.
  [valgrind]="valgrind g++-i686-linux-gnu libc6:i386 libstdc++6:i386 libc6-dbg:i386"
  # libFuzzer, the sanitizers and source-based coverage.
  [fuzz]="clang libclang-rt-14-dev llvm-14"
  [static]="clang-tidy cppcheck"
  [bench]="libbenchmark-dev libabsl-dev libboost1.81-dev libglib2.0-dev python3-matplotlib mawk
           hyperfine time libmimalloc-dev libmimalloc2.0"
  [abi]="abigail-tools g++-i686-linux-gnu"
  # GCC's and clang's sanitizer runtimes, glibc's static libraries, qemu
  # for processors without AVX2, and setarch.
  [adopters]="gcc g++ clang libclang-rt-14-dev libc6-dev qemu-user binutils util-linux"
  # Building the Debian packages, checking them and their manual pages.
  [deb]="build-essential debhelper dpkg-dev lintian groff-base man-db"
)

if [[ ${1:-} == --list ]]; then
  for set in "${!sets[@]}"; do
    # shellcheck disable=SC2086  # the words of a set, on one line
    printf '%s\t%s\n' "$set" "$(echo ${sets[$set]})"
  done | sort
  exit 0
fi

wanted=()
for set in "${@:-native}"; do
  [[ -v sets[$set] ]] || { echo "install_deps.sh: unknown set '$set'" >&2; exit 2; }
  # shellcheck disable=SC2206  # the sets are lists of words
  wanted+=(${sets[native]} ${sets[$set]})
done

missing=()
for pkg in $(printf '%s\n' "${wanted[@]}" | sort -u); do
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
# A package of another architecture (NAME:ARCH) needs that architecture
# known to dpkg before the package lists are fetched.
for pkg in "${missing[@]}"; do
  [[ $pkg == *:* ]] || continue
  dpkg --print-foreign-architectures | grep -qx "${pkg##*:}" || dpkg --add-architecture "${pkg##*:}"
done
apt-get update -qq
# apt waits for another install on the machine to end instead of failing.
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
