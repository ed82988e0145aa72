# SPDX-License-Identifier: MIT
# Sourced by the benchmark scripts (bash, from the top of the tree).

build=build/bench

# build_benchmarks [CMAKE_ARG...]: configures and builds the benchmarks in
# Release in $build, with JOBS parallel jobs (default: every core).
build_benchmarks() {
  tests/platform/install_deps.sh bench
  cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DHASHTAB_BUILD_BENCHMARKS=ON \
    -DHASHTAB_BUILD_TESTS=OFF -DHASHTAB_BUILD_TOOLS=ON "$@" >/dev/null
  cmake --build $build -j "${JOBS:-$(nproc)}" >/dev/null
}

# pin_to_one_core: pins this shell, and so every command it starts from now
# on, to core $BENCH_CPU (default: the last core it may run on); sets $cpu.
pin_to_one_core() {
  local allowed
  allowed=$(taskset -cp $$)  # "pid N's current affinity list: 0-3,8"
  allowed=${allowed##* }
  cpu=${BENCH_CPU:-${allowed##*[-,]}}
  taskset -cp "$cpu" $$ >/dev/null
}
