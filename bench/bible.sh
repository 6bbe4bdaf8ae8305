#!/usr/bin/env bash
# The Bible translation figures (bench/bible.bench.mjs) in the program built in BUILD_DIR.
#   bench/bible.sh BUILD_DIR
# They need the scenarios' private display (tests/e2e/run-e2e.sh, as root); BIBLE_BENCH_RUNS sets
# how many starts of the program they take the median of.
set -euo pipefail
BUILD=${1:?uso: bench/bible.sh BUILD_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "$(id -u)" != 0 ]; then
  echo "Bíblia: os números pedem a tela virtual dos cenários (tests/e2e/run-e2e.sh, como root)."
  exit 0
fi
CANTRELA_APP="${CANTRELA_APP:-$BUILD/projecao-cantrela}" "$here/../tests/e2e/run-e2e.sh" "$here/bible.bench.mjs" |
  sed -n 's/^# \(Bible\|module\|ARC\|ACF\|ARA\|each\|web\|orientation\)/\1/p'
