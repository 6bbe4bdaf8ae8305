#!/usr/bin/env bash
# Builds and runs the benchmarks against BUILD_DIR and prints their figures.
#   bench/run.sh BUILD_DIR [SEARCH_RUNS [SYNC_REPETITIONS]]
# CANTRELA_BENCH_CACHE_MIB=64 runs them with a larger SQLite page cache, for comparison.
# The Bible figures need the real program on the scenarios' private display (tests/e2e/run-e2e.sh,
# as root); BIBLE_BENCH_RUNS sets how many starts of the program they average.
set -euo pipefail
BUILD=${1:?uso: bench/run.sh BUILD_DIR}
cmake --build "$BUILD" --target cantrela_library_bench -j"$(nproc)" > /dev/null
"$BUILD/cantrela_library_bench" "${2:-200}" "${3:-5}"

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "$(id -u)" = 0 ]; then
  CANTRELA_APP="$BUILD/projecao-cantrela" "$here/../tests/e2e/run-e2e.sh" "$here/bible.bench.mjs" |
    sed -n 's/^# \(Bible\|module\|ARC\|ACF\|ARA\|each\|web\|orientation\)/\1/p'
else
  echo "Bíblia: os números pedem a tela virtual dos cenários (tests/e2e/run-e2e.sh, como root)."
fi
