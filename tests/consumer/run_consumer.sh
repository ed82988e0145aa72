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
#   run_consumer.sh pkg-config-system BUILD_DIR SOURCE_DIR WORK_DIR
#     hashtab.pc installed in /usr and /usr/local (under DESTDIR) gives the
#     plain flags that pkg-config can drop.
# The README's recipes, each run as the README writes it (its blocks are
# read from the README) on the README's C example as app.c:
#   run_consumer.sh pkg-config BUILD_DIR SOURCE_DIR WORK_DIR
#     the installed package moved to another prefix, with an rpath, and to
#     a prefix whose path holds a space;
#   run_consumer.sh cmake-recipe BUILD_DIR SOURCE_DIR WORK_DIR
#     the README's whole CMakeLists.txt with find_package, built by its
#     commands against the installed package;
#   run_consumer.sh cxx-example - SOURCE_DIR WORK_DIR
#     the README's C++ example built by its build line in a copy of src/;
#   run_consumer.sh vendor|musl|msvc - SOURCE_DIR WORK_DIR
#     the three source files copied into the caller's tree and built with a
#     plain Makefile; musl-gcc linking the system g++'s object; clang
#     compiling the module for the MSVC ABI, with stand-ins for the Windows
#     SDK's headers (compile only: there is no MSVC runtime or C library
#     here);
#   run_consumer.sh mingw PREFIX SOURCE_DIR WORK_DIR
#     MinGW-w64 programs linked through pkg-config to the DLL and to the
#     static library from the installed PREFIX, and a parent project that
#     builds hashtab's DLL as a subproject, all run under Wine in
#     $WINEPREFIX.
set -euo pipefail
mode=$1 build=$2 source=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix
export LC_ALL=C
# The exported functions (module_exports: NAME@NODE).
. "$source/cmake/module_facts.sh"
exports=("${module_exports[@]%@*}")

# expect_plain_flags ENV_COMMAND...: pkg-config, run by ENV_COMMAND, gives
# hashtab's flags as -lhashtab alone.
expect_plain_flags() {
  local flags
  read -r -a flags <<<"$("$@" pkg-config --cflags --libs hashtab)"
  [[ ${flags[*]} == -lhashtab ]] || { echo "$mode: pkg-config gives '${flags[*]}', not -lhashtab"; exit 1; }
}
# build_libdir: the library folder the build installs to, under the prefix.
build_libdir() { sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt"; }
# readme_block NAME FILE: writes the README's block NAME to FILE.
readme_block() {
  cmake -DREADME="$source/README.md" -DBLOCK="$1" -DOUT="$2" -P "$source/tests/readme_block.cmake"
}
# project_dir NAME: a fresh caller's folder, holding app.c, the README's C
# example, and a copy of the module's three files in hashtab/.
project_dir() {
  dir=$work/$1
  rm -rf "$dir" && mkdir -p "$dir/hashtab"
  cp "$source/src/hashtab.h" "$source/src/hashtab.cpp" "$source/src/hash_kernels.h" "$dir/hashtab"
  readme_block example.c "$dir/app.c"
}
# run_recipe BLOCK [SED_SCRIPT]: runs the README's shell block BLOCK in $dir,
# with HOME there too, as a caller would type it (edited by SED_SCRIPT).
run_recipe() {
  readme_block "$1" "$dir/$1"
  [[ -z ${2:-} ]] || sed -i "$2" "$dir/$1"
  (cd "$dir" && HOME=$dir bash -euo pipefail "$1")
}
# expect_example_output FILE [BLOCK]: FILE holds what the README's example
# prints, as the README's block BLOCK (example.out) shows it (Windows' CRs
# aside).
expect_example_output() {
  readme_block "${2:-example.out}" "$dir/expected.out"
  if ! diff <(tr -d '\r' <"$1") "$dir/expected.out"; then
    echo "$mode: the example printed something else (above)"
    exit 1
  fi
}
# installed_caller: a fresh caller's folder $dir, holding app.c, the
# README's C example, and the installed package in opt/hashtab, where the
# README's recipes have it ($HOME/opt/hashtab, HOME being $dir).
installed_caller() {
  dir=$work/$mode
  rm -rf "$dir" && mkdir -p "$dir/opt"
  cp -a "$prefix" "$dir/opt/hashtab"
  readme_block example.c "$dir/app.c"
}
# expect_run_path FOLDER: $dir/app has FOLDER as its run path.
expect_run_path() {
  readelf -dW "$dir/app" | grep -q "RUNPATH.*\[$1\]" || { echo "app has no run path to $1"; exit 1; }
}

case $mode in
install)
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  # Only the headers, the libraries, the package files and the section 3
  # manual pages, the module's and one per exported function; and the tool
  # with the section 1 pages from a build that installs it.  The library's
  # file names carry the build's version, which it takes from hashtab.h.
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  major=${version%%.*}
  actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' \
    | sed -E 's|^lib/[^/]*-linux-gnu[^/]*/|lib/|' | sort)
  expected=$({
    printf '%s\n' include/hashtab.h include/hashtab.hpp lib/libhashtab.a lib/libhashtab.so \
      "lib/libhashtab.so.$major" "lib/libhashtab.so.$version" lib/cmake/hashtab/hashtabConfig.cmake \
      lib/cmake/hashtab/hashtabConfigVersion.cmake lib/cmake/hashtab/hashtabTargets.cmake \
      lib/pkgconfig/hashtab.pc share/man/man3/hashtab.3
    printf 'share/man/man3/%s.3\n' "${exports[@]}"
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
  soname=$(objdump -p "$(find "$prefix" -name "libhashtab.so.$version")" | awk '/SONAME/ {print $2}')
  [[ $soname == "libhashtab.so.$major" ]] || { echo "SONAME is '$soname'"; exit 1; }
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
system-pkg-config)
  dir=$work/$mode
  mkdir -p "$dir"
  # Installed in /usr, hashtab.pc names the prefix plainly, so pkg-config
  # leaves out the system's -I and -L.
  expect_plain_flags env
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$here/consumer.c" -lhashtab -o "$dir/consumer_c"
  c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$here/consumer.cpp" -lhashtab -o "$dir/consumer_cpp"
  "$dir/consumer_c"
  "$dir/consumer_cpp"
  ;;
pkg-config-system)
  for system in /usr /usr/local; do
    stage=$work/$mode$system
    rm -rf "$stage"
    DESTDIR=$work/$mode cmake --install "$build" --prefix "$system" >/dev/null
    pc=$(find "$stage" -name hashtab.pc)
    grep -qx "prefix=$system" "$pc" || { echo "$pc does not name $system plainly"; exit 1; }
    # Debian's pkg-config knows /usr as the system's; for /usr/local it is
    # told so, as a pkg-config set up to know it would be.
    local_dirs=()
    [[ $system != /usr/local ]] || local_dirs=(PKG_CONFIG_SYSTEM_INCLUDE_PATH=/usr/local/include
      PKG_CONFIG_SYSTEM_LIBRARY_PATH=/usr/local/$(build_libdir))
    expect_plain_flags env PKG_CONFIG_PATH="${pc%/*}" "${local_dirs[@]}"
  done
  echo "pkg-config in /usr and /usr/local: -lhashtab"
  ;;
pkg-config)
  # The package installed elsewhere and then moved: the .pc file follows.
  installed_caller
  # The README's paths are those of a plain install; a build told to use
  # another library folder (a Debian package build) puts the files there.
  libdir=$(build_libdir)
  run_recipe pkg-config.sh "s|/opt/hashtab/lib|/opt/hashtab/$libdir|g" >"$dir/app.out"
  expect_example_output "$dir/app.out"
  expect_run_path "$dir/opt/hashtab/$libdir"
  # The same tree where the prefix's path holds a space: pkg-config writes
  # it as "\ ", which the recipe's eval reads back.
  mkdir -p "$dir/opt/my libs"
  mv "$dir/opt/hashtab" "$dir/opt/my libs/hashtab"
  rm "$dir/app"
  run_recipe pkg-config-spaces.sh "s|[\$]prefix/lib|\$prefix/$libdir|g" >"$dir/app.out"
  expect_example_output "$dir/app.out"
  expect_run_path "$dir/opt/my libs/hashtab/$libdir"
  ;;
cmake-recipe)
  # A whole project as the README writes it, the package in $HOME/opt.
  installed_caller
  readme_block CMakeLists.txt "$dir/CMakeLists.txt"
  # CMake's own lines go to the log; the program is run again for its output.
  run_recipe cmake-recipe.sh >"$dir/recipe.log" 2>&1 || { cat "$dir/recipe.log"; exit 1; }
  "$dir/build/app" >"$dir/app.out"
  expect_example_output "$dir/app.out"
  ;;
cxx-example)
  # The C++ example, built by the README's line from a copy of src/.
  dir=$work/$mode
  rm -rf "$dir" && mkdir -p "$dir"
  cp -r "$source/src" "$dir/src"
  readme_block example.cpp "$dir/example.cpp"
  run_recipe example-cpp.sh >"$dir/example.out"
  expect_example_output "$dir/example.out" example-cpp.out
  ;;
vendor)
  project_dir "$mode"
  readme_block Makefile "$dir/Makefile"
  (cd "$dir" && make >/dev/null)
  "$dir/app" >"$dir/app.out"
  expect_example_output "$dir/app.out"
  # cc linked it: the module needs no C++ library.
  if readelf -dW "$dir/app" | grep -E 'NEEDED.*lib(std)?c\+\+'; then
    echo "the vendored module pulled in a C++ library"
    exit 1
  fi
  ;;
musl)
  # Mixed toolchains: the module compiled against glibc's headers, linked
  # by musl-gcc, whose loader applies no IRELATIVE relocation; the kernel
  # setting makes the build choose, so none is left.
  project_dir "$mode"
  run_recipe musl.sh >"$dir/app.out"
  expect_example_output "$dir/app.out"
  . "$source/tests/platform/platform_lib.sh"
  expect_no_irelative "$dir/app"
  ;;
msvc)
  project_dir "$mode"
  # Stand-ins for the few C and C++ headers the module takes from the
  # Windows SDK and MSVC; the caller's own file (stdio.h) and the link step
  # need the real ones, which are not here.
  headers=$source/tests/platform/platform_headers
  readme_block msvc.sh "$dir/msvc.sh"
  grep -- ' -c hashtab/hashtab.cpp ' "$dir/msvc.sh" >"$dir/compile.sh"
  (cd "$dir" && CPLUS_INCLUDE_PATH=$headers/cxx:$headers/c bash -euo pipefail compile.sh)
  llvm-objdump-14 -f "$dir/hashtab.obj" | grep -q 'file format coff-x86-64' ||
    { echo "hashtab.obj is not an x86-64 COFF object"; exit 1; }
  functions=$(llvm-nm-14 --defined-only "$dir/hashtab.obj" | awk '$2 == "T" { print $3 }' | sort | xargs)
  [[ $functions == "$(printf '%s\n' "${exports[@]}" | sort | xargs)" ]] ||
    { echo "hashtab.obj defines [$functions], not the exported functions [${exports[*]}]"; exit 1; }
  echo "msvc: the recipe's module object compiles for x86_64-pc-windows-msvc (not linked or run here)"
  ;;
mingw)
  wine=(env "WINEPREFIX=$WINEPREFIX" WINEDEBUG=-all /usr/lib/wine/wine64)
  dir=$work/$mode
  rm -rf "$dir" && mkdir -p "$dir/mingw"
  cp -a "$build" "$dir/mingw/hashtab"
  readme_block example.c "$dir/app.c"
  run_recipe mingw-pkg-config.sh
  for program in app-dll app-static; do
    "${wine[@]}" "$dir/$program.exe" >"$dir/$program.out"
    expect_example_output "$dir/$program.out"
  done
  imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
  imports "$dir/app-dll.exe" | grep -qx libhashtab-1.dll ||
    { echo "app-dll.exe does not load libhashtab-1.dll"; exit 1; }
  ! imports "$dir/app-static.exe" | grep -i hashtab ||
    { echo "app-static.exe loads hashtab's DLL"; exit 1; }
  # A parent that builds hashtab as a subproject with BUILD_SHARED_LIBS=ON:
  # its programs find the DLL in the build tree, with no path set.
  cmake -S "$here" -B "$dir/subproject" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchain-mingw64.cmake" \
    -DHASHTAB_CONSUME=subdirectory -DHASHTAB_SOURCE_DIR="$source" -DBUILD_SHARED_LIBS=ON \
    >"$dir/subproject.log" 2>&1 || { cat "$dir/subproject.log"; exit 1; }
  cmake --build "$dir/subproject" >>"$dir/subproject.log" 2>&1 ||
    { tail -30 "$dir/subproject.log"; exit 1; }
  for program in consumer_c consumer_cpp; do
    "${wine[@]}" "$dir/subproject/$program.exe" ||
      { echo "$program.exe fails in the parent's build tree: is hashtab's DLL beside it?"; exit 1; }
  done
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
