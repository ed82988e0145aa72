#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the consumer programs against hashtab one way.
#   run_consumer.sh install|find_package|pkg-config|subdirectory|fetchcontent
#                   BUILD_DIR SOURCE_DIR WORK_DIR
#   run_consumer.sh shared-find_package|strict-shared-subdirectory ...
#     with BUILD_SHARED_LIBS=ON, where hashtab::hashtab is the shared
#     library; strict- also builds hashtab's sources with the parent's
#     -Wundef -Wconversion -Wshadow -Werror.
#   run_consumer.sh system-find_package|system-pkg-config - SOURCE_DIR WORK_DIR
# The system-* modes use the packages installed on this machine, found on
# the default search paths and run with no library path.
set -euo pipefail
mode=$1 build=$2 source=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix

case $mode in
install)
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  # Only the headers, the libraries, the package files and the section 3
  # manual pages; and the tool with the section 1 pages from a build that
  # installs it.
  actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' \
    | sed -E 's|^lib/[^/]*-linux-gnu[^/]*/|lib/|' | sort)
  expected=$({
    printf '%s\n' include/hashtab.h include/hashtab.hpp lib/libhashtab.a lib/libhashtab.so \
      lib/libhashtab.so.1 "lib/libhashtab.so.1.0.0" lib/cmake/hashtab/hashtabConfig.cmake \
      lib/cmake/hashtab/hashtabConfigVersion.cmake lib/cmake/hashtab/hashtabTargets.cmake \
      lib/pkgconfig/hashtab.pc share/man/man3/hashtab.3 share/man/man3/zelHashIntern.3 \
      share/man/man3/zelHashSlot.3 share/man/man3/zelHashTableFree.3 \
      share/man/man3/zelHashTableInit.3
    if [[ $(grep -cE '^HASHTAB_(BUILD|INSTALL)_TOOLS:BOOL=ON$' "$build/CMakeCache.txt") == 2 ]]; then
      echo bin/internstat
      (cd "$source/man" && find . -name '*.1' | sed 's|^\./|share/man/man1/|')
    fi
  } | sort)
  config=$(cd "$prefix" && find . -name 'hashtabTargets-*.cmake' | wc -l)
  actual=$(grep -v 'hashtabTargets-' <<<"$actual")
  if [[ $actual != "$expected" || $config != 1 ]]; then
    echo "install tree differs:"; diff <(echo "$expected") <(echo "$actual") || true
    exit 1
  fi
  soname=$(objdump -p "$(find "$prefix" -name libhashtab.so.1.0.0)" | awk '/SONAME/ {print $2}')
  [[ $soname == libhashtab.so.1 ]] || { echo "SONAME is '$soname'"; exit 1; }
  echo "install tree: ok"
  ;;
find_package | subdirectory | fetchcontent | system-find_package | shared-find_package | \
  strict-shared-subdirectory)
  dir=$work/$mode
  rm -rf "$dir"
  [[ $mode != system-* ]] || prefix=
  shared=OFF strict=OFF sources=()
  [[ $mode != *shared-* ]] || shared=ON
  [[ $mode != strict-* ]] || strict=ON
  # The source tree only for the ways that build it (CMake warns of an
  # unused variable otherwise).
  [[ $mode == *find_package ]] || sources=(-DHASHTAB_SOURCE_DIR="$source")
  cmake -S "$here" -B "$dir" -DHASHTAB_CONSUME="${mode##*-}" -DCMAKE_PREFIX_PATH="$prefix" \
    "${sources[@]}" -DBUILD_SHARED_LIBS=$shared -DCONSUMER_STRICT=$strict >/dev/null
  cmake --build "$dir" >/dev/null
  "$dir/consumer_c"
  "$dir/consumer_cpp"
  # hashtab::hashtab is the shared library exactly when BUILD_SHARED_LIBS
  # is on.
  linked=static expected=static
  ! objdump -p "$dir/consumer_c" | grep -q 'NEEDED *libhashtab\.so\.1$' || linked=shared
  [[ $shared == OFF ]] || expected=shared
  if [[ $linked != "$expected" ]]; then
    echo "consumer_c linked the $linked library, expected the $expected one"
    exit 1
  fi
  # As a subproject hashtab installs nothing with its parent.
  if [[ $mode == *subdirectory || $mode == fetchcontent ]]; then
    cmake --install "$dir" --prefix "$dir/stage" >/dev/null
    if [[ -n $(find "$dir/stage" -type f 2>/dev/null) ]]; then
      echo "the parent's install put hashtab's files in place:"; find "$dir/stage" -type f
      exit 1
    fi
  fi
  ;;
pkg-config | system-pkg-config)
  run=(env)
  if [[ $mode == pkg-config ]]; then
    export PKG_CONFIG_PATH
    PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name hashtab.pc)")
    run=(env "LD_LIBRARY_PATH=$(pkg-config --variable=libdir hashtab)")
  fi
  dir=$work/$mode
  mkdir -p "$dir"
  read -r -a flags <<<"$(pkg-config --cflags --libs hashtab)"
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$here/consumer.c" "${flags[@]}" -o "$dir/consumer_c"
  c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$here/consumer.cpp" "${flags[@]}" -o "$dir/consumer_cpp"
  "${run[@]}" "$dir/consumer_c"
  "${run[@]}" "$dir/consumer_cpp"
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
