# SPDX-License-Identifier: MIT
# Shared part of the cross toolchain files: Debian's cross compiler for
# HASHTAB_CROSS_TRIPLE, with its sysroot under /usr/<triple>.  A toolchain
# file sets the triple and the processor, then includes this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${HASHTAB_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${HASHTAB_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${HASHTAB_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
