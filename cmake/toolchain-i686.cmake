# SPDX-License-Identifier: MIT
# 32-bit x86.  Linked statically, so the tests run natively on an x86-64 host.
set(HASHTAB_CROSS_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
