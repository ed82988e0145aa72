// SPDX-License-Identifier: MIT
// internstat.h - the whole tool as one function, which main() calls and
// the fuzz target runs in process.
#ifndef ZEL_TOOLS_INTERNSTAT_H
#define ZEL_TOOLS_INTERNSTAT_H

// Runs internstat with `argc` arguments (argv[0] the program's name) on
// the process's standard streams; returns its exit status.
int internstatMain(int argc, char **argv);

#endif
