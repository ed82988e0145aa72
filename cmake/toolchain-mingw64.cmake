# SPDX-License-Identifier: MIT
# 64-bit Windows with Debian's MinGW-w64 GCC (the posix thread model, whose
# C++ library the GoogleTest build needs).  Programs are linked statically, so
# no libstdc++ or winpthread DLL has to sit beside them; the library's own DLL
# is the only one a test loads.  Tests run under Wine, headless, in a prefix
# of their own in the build tree (HASHTAB_WINEPREFIX), which the first run
# creates: make it once before running tests in parallel (wineboot -i).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(HASHTAB_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HASHTAB_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HASHTAB_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HASHTAB_CROSS_TRIPLE}-windres)
# The binutils carry the plain triple as prefix, which CMake does not derive
# from the -posix compiler names.
foreach(tool ar nm objcopy objdump ranlib strip)
  string(TOUPPER ${tool} variable)
  set(CMAKE_${variable} /usr/bin/${HASHTAB_CROSS_TRIPLE}-${tool} CACHE FILEPATH "")
endforeach()
set(CMAKE_FIND_ROOT_PATH /usr/${HASHTAB_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(HASHTAB_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the tests run in")
# No Mono or Gecko: a console program needs neither, and their installers
# would only be offered when the prefix is made.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${HASHTAB_WINEPREFIX} WINEDEBUG=-all
  WINEDLLOVERRIDES=mscoree,mshtml= /usr/lib/wine/wine64)
