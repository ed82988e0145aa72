# SPDX-License-Identifier: MIT
# 32-bit ARM, hard float.  Tests run under qemu-arm with the target's sysroot.
set(HASHTAB_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${HASHTAB_CROSS_TRIPLE})
