# SPDX-License-Identifier: MIT
# 32-bit big-endian PowerPC.  Tests run under qemu-ppc with the target's sysroot.
set(HASHTAB_CROSS_TRIPLE powerpc-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L /usr/${HASHTAB_CROSS_TRIPLE})
