#!/usr/bin/env bash
# Builds and runs the benchmarks against BUILD_DIR and prints their figures, each beside its
# anchor measured in the same run (in turn, or over the same seconds), with the load average.
#   bench/run.sh BUILD_DIR [SEARCH_RUNS [SYNC_REPETITIONS]]
# CANTRELA_BENCH_CACHE_MIB=64 runs them with a larger SQLite page cache, for comparison.
set -euo pipefail
BUILD=${1:?uso: bench/run.sh BUILD_DIR}
load() { echo "== $1 (carga: $(cut -d' ' -f1-3 /proc/loadavg))"; }
cmake --build "$BUILD" --target cantrela_library_bench cantrela_images_bench cantrela_update_bench -j"$(nproc)" > /dev/null
load "biblioteca"
"$BUILD/cantrela_library_bench" "${2:-200}" "${3:-5}"
"$BUILD/cantrela_images_bench"
"$BUILD/cantrela_update_bench"

# Figures of the program on the scenario display (Xorg with two dummy monitors: needs root).
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$BUILD" --target cantrela-bare-webkit -j"$(nproc)" > /dev/null
if [ "$(id -u)" -ne 0 ]; then
  echo "Benchmarks da janela omitidos: precisam de root (Xorg com dois monitores fictícios)."
  exit 0
fi
app=$(realpath "$BUILD/projecao-cantrela")
scenario() {  # a benchmark file through the scenario runner; its figure lines only
  CANTRELA_APP=$app CANTRELA_E2E_TEST_TIMEOUT=3600000 "$root/tests/e2e/run-e2e.sh" "$1" |
    sed -n 's/^# \(.* ms .*\|PSS.*\|ratio.*\|.*anchor.*\|.*% of one core.*\|gallery.*\|start.*\|running animations.*\)$/\1/p'
}
load "início"
scenario "$root/bench/start.bench.mjs"
load "projeção"
scenario "$root/bench/projection.bench.mjs"
scenario "$root/bench/projection-page.bench.mjs"
load "apresentador e relógio"
"$root/bench/presenter.sh" "$BUILD"
load "galeria"
scenario "$root/bench/gallery.bench.mjs"
"$root/bench/gallery_audio.sh" "$BUILD"
"$root/bench/bible.sh" "$BUILD"
"$root/bench/library_screens.sh" "$BUILD"
load "ocioso, por aba"
scenario "$root/bench/idle-cpu.mjs"
