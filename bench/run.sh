#!/usr/bin/env bash
# Builds and runs the library benchmarks against BUILD_DIR and prints their figures.
#   bench/run.sh BUILD_DIR [SEARCH_RUNS [SYNC_REPETITIONS]]
# CANTRELA_BENCH_CACHE_MIB=64 runs them with a larger SQLite page cache, for comparison.
set -euo pipefail
BUILD=${1:?uso: bench/run.sh BUILD_DIR}
cmake --build "$BUILD" --target cantrela_library_bench -j"$(nproc)" > /dev/null
"$BUILD/cantrela_library_bench" "${2:-200}" "${3:-5}"
# The library screens in the real program (needs the scenario runner's display, so root):
#   CANTRELA_BENCH_UI=1 make bench
if [ "${CANTRELA_BENCH_UI:-0}" = 1 ]; then
  CANTRELA_E2E_TEST_TIMEOUT=900000 "$(dirname "$0")/../tests/e2e/run-e2e.sh" "$(dirname "$0")/library_screens.bench.mjs"
fi
