# SPDX-License-Identifier: MIT
# 64-bit big-endian IBM Z.  Tests run under qemu-s390x with the target's
# sysroot.
set(HASHTAB_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/${HASHTAB_CROSS_TRIPLE})
