# SPDX-License-Identifier: MIT
# 64-bit ARM.  Tests run under qemu-aarch64 with the target's sysroot.
set(HASHTAB_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${HASHTAB_CROSS_TRIPLE})
