#!/usr/bin/env bash
# Builds and runs the library benchmarks against BUILD_DIR and prints their figures.
#   bench/run.sh BUILD_DIR [SEARCH_RUNS [SYNC_REPETITIONS]]
# CANTRELA_BENCH_CACHE_MIB=64 runs them with a larger SQLite page cache, for comparison.
set -euo pipefail
BUILD=${1:?uso: bench/run.sh BUILD_DIR}
cmake --build "$BUILD" --target cantrela_library_bench cantrela_images_bench cantrela_update_bench -j"$(nproc)" > /dev/null
"$BUILD/cantrela_library_bench" "${2:-200}" "${3:-5}"
"$BUILD/cantrela_images_bench"
"$BUILD/cantrela_update_bench"
