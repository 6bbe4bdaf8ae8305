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

# Projection figures on the scenario display (Xorg with two dummy monitors: needs root).
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$BUILD" --target cantrela-bare-webkit -j"$(nproc)" > /dev/null
if [ "$(id -u)" -eq 0 ]; then
  CANTRELA_APP=$(realpath "$BUILD/projecao-cantrela") CANTRELA_E2E_TEST_TIMEOUT=600000 \
    "$root/tests/e2e/run-e2e.sh" "$root/bench/projection.bench.mjs" | sed -n 's/^# \(.* ms .*\|PSS.*\|ratio.*\)$/\1/p'
  CANTRELA_APP=$(realpath "$BUILD/projecao-cantrela") CANTRELA_E2E_TEST_TIMEOUT=600000 \
    "$root/tests/e2e/run-e2e.sh" "$root/bench/projection-page.bench.mjs" | sed -n 's/^# \(.* ms .*\|PSS.*\|ratio.*\)$/\1/p'
  "$root/bench/presenter.sh" "$BUILD"
  "$root/bench/long-stanza.sh" "$BUILD"
  "$root/bench/gallery_audio.sh" "$BUILD"
  "$root/bench/bible.sh" "$BUILD"
  "$root/bench/library_screens.sh" "$BUILD"
  CANTRELA_APP=$(realpath "$BUILD/projecao-cantrela") "$root/bench/idle-cpu.sh"
else
  echo "Benchmark da projeção omitido: precisa de root (Xorg com dois monitores fictícios)."
fi
