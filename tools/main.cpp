// SPDX-License-Identifier: MIT
// main.cpp - internstat's entry point; the tool is internstatMain().
#include "internstat.h"

int main(int argc, char **argv) { return internstatMain(argc, argv); }
