#!/usr/bin/env bash
# Builds and runs the consumer programs against hashtab one way.
#   run_consumer.sh install|find_package|pkg-config|subdirectory|fetchcontent
#                   BUILD_DIR SOURCE_DIR WORK_DIR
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
find_package | subdirectory | fetchcontent)
  dir=$work/$mode
  rm -rf "$dir"
  cmake -S "$here" -B "$dir" -DHASHTAB_CONSUME="$mode" -DCMAKE_PREFIX_PATH="$prefix" \
    -DHASHTAB_SOURCE_DIR="$source" >/dev/null
  cmake --build "$dir" >/dev/null
  "$dir/consumer_c"
  "$dir/consumer_cpp"
  ;;
pkg-config)
  export PKG_CONFIG_PATH
  PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name hashtab.pc)")
  dir=$work/pkg-config
  mkdir -p "$dir"
  read -r -a flags <<<"$(pkg-config --cflags --libs hashtab)"
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$here/consumer.c" "${flags[@]}" -o "$dir/consumer_c"
  c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$here/consumer.cpp" "${flags[@]}" -o "$dir/consumer_cpp"
  libdir=$(pkg-config --variable=libdir hashtab)
  LD_LIBRARY_PATH=$libdir "$dir/consumer_c"
  LD_LIBRARY_PATH=$libdir "$dir/consumer_cpp"
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
