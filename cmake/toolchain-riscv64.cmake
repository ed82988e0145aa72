# SPDX-License-Identifier: MIT
# 64-bit RISC-V (rv64gc).  Tests run under qemu-riscv64 with the target's
# sysroot.  The base instruction set has no count-trailing-zeros, so this is
# the target where a stray __builtin_ctz would become a call into libgcc;
# the Exports tests read the object's undefined symbols and would fail.
set(HASHTAB_CROSS_TRIPLE riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-riscv64 -L /usr/${HASHTAB_CROSS_TRIPLE})
