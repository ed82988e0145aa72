# SPDX-License-Identifier: MIT
# Convenience wrapper over the CMake presets.  Every target works from a
# fresh clone as the only step.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The builds' own makes, started by cmake, say nothing of the directories
# they enter and leave.
MAKEFLAGS += --no-print-directory

.PHONY: sample test matrix fuzz bench clean deb

# Build the optimised tool if needed and show how the built-in key set lays
# out in the table.
sample:
	@tests/platform/install_deps.sh native
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) >/dev/null
	@./build/release/tools/internstat --sample

# Build everything in debug mode and run the test suite; then the whole
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer: the
# module with each kernel, the tool, its unit tests and the fuzz replays.
# ASan sees what the results cannot show, such as a read past the old slot
# array while the enlargement walks it, or before a line's first byte.
test:
	@tests/platform/install_deps.sh native
	CTEST_PARALLEL_LEVEL=$(JOBS) CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) cmake --workflow --preset test
	CTEST_PARALLEL_LEVEL=$(JOBS) CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) cmake --workflow --preset test-asan

clean:
	rm -rf build

# Every step of the test matrix; tests/platform/run_matrix.sh --list prints
# them with what each catches, and tests/platform/run_matrix.sh STEP... runs
# some of them.
matrix:
	tests/platform/run_matrix.sh

# Fuzz both targets for FUZZ_SECONDS each on JOBS processes, replay what
# they found under AddressSanitizer and print each target's executions and
# coverage; a long campaign: make fuzz FUZZ_SECONDS=3600 JOBS=8
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) tests/fuzz/run_fuzz.sh

# Run the benchmark comparison, under glibc's malloc and under mimalloc;
# writes the tables and the plot under build/bench/results.
bench:
	bench/run.sh

# Build the Debian packages libhashtab1, libhashtab-dev and internstat into
# build/deb and check them with lintian.  dpkg-buildpackage writes beside the
# source tree, so it builds a copy: of the tracked and new files in a git
# checkout, of every file but build/ in an exported tree (a release tarball).
# DEB_DIR=dir builds elsewhere; DEB_BUILD_MAINT_OPTIONS=optimize=+lto builds
# as distributions that optimise at link time do; DEB_CHECK=nocheck leaves
# out the test suite that the package build runs.
DEB_DIR ?= build/deb
DEB_CHECK ?=
deb:
	@tests/platform/install_deps.sh deb
	rm -rf $(DEB_DIR) && mkdir -p $(DEB_DIR)/hashtab
	if [ -e .git ]; then git ls-files -z --cached --others --exclude-standard; \
	else find . -path ./build -prune -o ! -type d -print0; fi | \
	  tar --null -T - -cf - | tar -xf - -C $(DEB_DIR)/hashtab
	cd $(DEB_DIR)/hashtab && DEB_BUILD_OPTIONS="noautodbgsym parallel=$(JOBS) $(DEB_CHECK)" \
	  dpkg-buildpackage -us -uc -b
	lintian --display-info --fail-on error,warning $(DEB_DIR)/*.changes
