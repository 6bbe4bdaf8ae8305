#!/usr/bin/env bash
# Builds and runs the benchmarks against BUILD_DIR and prints their figures, each beside its
# anchor measured in the same run (in turn, or over the same seconds), with the load average;
# then one table of the headline figures, each beside its anchor and aim.
#   bench/run.sh BUILD_DIR [SEARCH_RUNS [SYNC_REPETITIONS]]
# CANTRELA_BENCH_CACHE_MIB=64 runs them with a larger SQLite page cache, for comparison.
# CANTRELA_BENCH_APP names another build of the program for the window benchmarks (a build from
# before a change, say, beside the anchors built in BUILD_DIR copied next to it).
# A benchmark that fails is named, and the others still run.
# CANTRELA_BENCH_QUICK=1 is the tests' smoke run: every benchmark goes through once with the fewest
# repetitions (the window ones side by side in one run of the scenario runner), its figures
# meaning nothing, and it ends with "bench: N passed, N failed".
set -uo pipefail
BUILD=${1:?uso: bench/run.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
rows=$(mktemp "${TMPDIR:-/tmp}/cantrela-bench.XXXXXX")
trap 'rm -f "$rows"' EXIT
failed=()
quick=${CANTRELA_BENCH_QUICK:-}
[ "$quick" = 1 ] || quick=''
export CANTRELA_BENCH_QUICK=$quick

load() { echo "== $1 (carga: $(cut -d' ' -f1-3 /proc/loadavg))"; }

# Passes a benchmark's lines through and keeps its table rows ("TABLE | …") for the end.
keep() {
  local line
  while IFS= read -r line; do
    case $line in
      "TABLE | "*) printf '%s\n' "${line#TABLE | }" >> "$rows" ;;
      *) printf '%s\n' "$line" ;;
    esac
  done
}

# run NAME COMMAND...: its output through keep; a failure is named at the end.
run() {
  local name=$1
  shift
  "$@" 2>&1 | keep
  [ "${PIPESTATUS[0]}" -eq 0 ] || failed+=("$name")
}

cmake --build "$BUILD" --target cantrela_library_bench cantrela_images_bench cantrela_update_bench \
  cantrela-bare-webkit cantrela-screen-probe -j"$(nproc)" > /dev/null || exit 1

if [ -n "$quick" ]; then
  passed=0
  smoke() {  # smoke NAME COMMAND...
    local name=$1
    shift
    echo "== $name"
    if "$@"; then passed=$((passed + 1)); else failed+=("$name"); fi
  }
  smoke biblioteca "$BUILD/cantrela_library_bench" 3 1
  smoke imagens "$BUILD/cantrela_images_bench" 3
  smoke atualização "$BUILD/cantrela_update_bench"
  window_failed=0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Benchmarks da janela omitidos: precisam de root (Xorg com dois monitores fictícios)."
  else
    log=$(mktemp "${TMPDIR:-/tmp}/cantrela-bench-smoke.XXXXXX")
    echo "== janela"
    CANTRELA_APP=$(realpath "$BUILD/projecao-cantrela") "$root/tests/e2e/run-e2e.sh" \
      "$root"/bench/*.bench.mjs "$root/bench/idle-cpu.mjs" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    read -r p f < <(sed -E 's/\x1b\[[0-9;]*[A-Za-z]//g' "$log" |
      awk '/^e2e: [0-9]+ passed, [0-9]+ failed/ { p = $2; f = $4 } END { print p + 0, f + 0 }')
    rm -f "$log"
    passed=$((passed + p)) window_failed=$f
    # A run that failed without counting a failure (it did not start) still failed.
    [ "$status" -eq 0 ] || [ "$f" -gt 0 ] || window_failed=1
  fi
  echo "bench: $passed passed, $((${#failed[@]} + window_failed)) failed"
  [ ${#failed[@]} -eq 0 ] && [ "$window_failed" -eq 0 ]
  exit
fi
load "biblioteca"
run biblioteca "$BUILD/cantrela_library_bench" "${2:-200}" "${3:-5}"
run imagens "$BUILD/cantrela_images_bench"
run atualização "$BUILD/cantrela_update_bench"

# Figures of the program on the scenario display (Xorg with two dummy monitors: needs root).
if [ "$(id -u)" -ne 0 ]; then
  echo "Benchmarks da janela omitidos: precisam de root (Xorg com dois monitores fictícios)."
else
  app=$(realpath "${CANTRELA_BENCH_APP:-$BUILD/projecao-cantrela}")
  export CANTRELA_APP=$app
  # A benchmark file through the scenario runner: its figure lines and table rows only.
  scenario() {
    CANTRELA_APP=$app CANTRELA_E2E_TEST_TIMEOUT=3600000 "$root/tests/e2e/run-e2e.sh" "$1" |
      sed -n -e 's/^# \(TABLE | .*\)$/\1/p' \
        -e 's/^# \(\\# \)\{0,1\}\(.* ms .*\|PSS.*\|ratio.*\|.*anchor.*\|.*% of one core.*\|gallery.*\|start.*\|running animations.*\|paint notice.*\)$/\2/p'
    return "${PIPESTATUS[0]}"
  }
  load "início"
  run início scenario "$root/bench/start.bench.mjs"
  load "projeção"
  run projeção scenario "$root/bench/projection.bench.mjs"
  run "página de projeção" scenario "$root/bench/projection-page.bench.mjs"
  load "apresentador e relógio"
  run apresentador scenario "$root/bench/presenter.bench.mjs"
  run "estrofe longa" "$root/bench/long-stanza.sh" "$BUILD"
  load "galeria"
  run galeria scenario "$root/bench/gallery.bench.mjs"
  run "galeria e áudio" "$root/bench/gallery_audio.sh" "$BUILD"
  run bíblia "$root/bench/bible.sh" "$BUILD"
  run "telas da biblioteca" "$root/bench/library_screens.sh" "$BUILD"
  load "ocioso, por aba"
  run ocioso scenario "$root/bench/idle-cpu.mjs"
fi

echo
echo "== Resumo: cada número ao lado da sua âncora medida na mesma execução (carga ao medir)"
{
  printf 'figure\tthis run\tanchor, same run\tratio\taim\tload (1, 5, 15 min)\n'
  sed 's/ | /\t/g' "$rows" | sort -t $'\t' -k1,1V | cut -f2-
} | LC_ALL=C.UTF-8 column -t -s $'\t'
if [ ${#failed[@]} -gt 0 ]; then
  echo "Falharam: ${failed[*]}"
  exit 1
fi
