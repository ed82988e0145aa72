# Convenience wrapper over the CMake presets.  Every target works from a
# fresh clone as the only step.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: sample test matrix bench clean

# Build the optimised tool if needed and show how the built-in key set lays
# out in the table.
sample:
	@tests/install_deps.sh native
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) >/dev/null
	@./build/release/tools/internstat --sample

# Build everything in debug mode and run the test suite.
test:
	@tests/install_deps.sh native
	CTEST_PARALLEL_LEVEL=$(JOBS) CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) cmake --workflow --preset test

clean:
	rm -rf build

# The whole matrix: native, i686, armhf, powerpc, ASan+UBSan, valgrind,
# a bounded fuzz run, static checks and a benchmark smoke pass.
matrix:
	tests/run_matrix.sh

# Run the benchmark comparison and regenerate bench/results.md and .png.
bench:
	bench/run.sh
