#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them; generated tables are kept in
# build-bench/data and reused.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DRENDALIX_TESTS=OFF -DRENDALIX_BENCH=ON
cmake --build build-bench --parallel "$(nproc)" --target bench_table
mkdir -p build-bench/data
build-bench/bench/bench_table build-bench/data "$@"
