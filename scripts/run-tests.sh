#!/usr/bin/env bash
# Runs every test stage, the lint, CTest, Vitest, the end-to-end scenarios and a smoke run of
# every benchmark, even when one fails, then prints one line per stage and a total, and exits
# non-zero if any stage failed.
# Usage: scripts/run-tests.sh BUILD_DIR JOBS [--under-load]
# --under-load runs the stages with a busy loop per processor beside them, as on a machine
# that other work keeps busy: tests wait for states, so they must pass all the same.
set -uo pipefail
cd "$(dirname "$0")/.." || exit
build=$1 jobs=$2 load=${3:-}
logs=$(mktemp -d "${TMPDIR:-/tmp}/cantrela-tests.XXXXXX")
hogs=()

# shellcheck disable=SC2317  # run by the EXIT trap, which shellcheck does not follow
finish() {
  local h
  for h in "${hogs[@]}"; do kill "$h" 2> /dev/null; done
  for h in "${hogs[@]}"; do wait "$h" 2> /dev/null; done
  rm -rf "$logs"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ "$load" = --under-load ]; then
  for _ in $(seq "$(nproc)"); do
    (while :; do :; done) &
    hogs+=("$!")
  done
  echo "Carga: ${#hogs[@]} laços ocupados, um por processador, ao lado dos testes."
fi

strip() { sed -E 's/\x1b\[[0-9;]*[A-Za-z]//g' "$1"; }
names=() lines=() failed=0 total_pass=0 total_fail=0

# stage NAME LOG: its result line from its status and the counts found in its log.
stage() {
  local name=$1 status=$2 pass=$3 fail=$4 extra=${5:-}
  [ -n "$pass" ] || pass=0
  [ -n "$fail" ] || fail=0
  # A stage that failed without a count of failures (it did not start, or crashed) still failed.
  if [ "$status" -ne 0 ] && [ "$fail" -eq 0 ]; then extra="$extra (status $status)"; fi
  [ "$status" -eq 0 ] || failed=1
  total_pass=$((total_pass + pass)) total_fail=$((total_fail + fail))
  names+=("$name")
  lines+=("$name: $pass passed, $fail failed$extra")
}

timed() {  # timed NAME COMMAND...: runs it with its output here and in $logs/NAME.log
  local name=$1 start status
  shift
  start=$SECONDS
  echo "==== $name ===="
  "$@" 2>&1 | tee "$logs/$name.log"
  status=${PIPESTATUS[0]}
  echo "$((SECONDS - start))" > "$logs/$name.seconds"
  return "$status"
}

# The lint: "lint: 4 passed, 0 failed", one per linter (clang-format, shellcheck, Prettier, ESLint).
timed lint scripts/lint.sh
s=$?
read -r p f < <(strip "$logs/lint.log" | awk '/^lint: [0-9]+ passed, [0-9]+ failed$/ { p = $2; f = $4 }
  END { print p + 0, f + 0 }')
stage lint $s "$p" "$f" " ($(cat "$logs/lint.seconds") s)"

# CTest: "100% tests passed, 0 tests failed out of 254".
timed ctest bash -c "cd '$build' && ctest --output-on-failure -j'$jobs'"
s=$?
read -r p f < <(strip "$logs/ctest.log" | awk '/tests passed, .* tests failed out of/ {
  for (i = 1; i <= NF; i++) if ($i == "failed") f = $(i - 2); total = $NF; print total - f, f }')
stage ctest $s "$p" "$f" " ($(cat "$logs/ctest.seconds") s)"

# Vitest: "Tests  312 passed | 1 failed (313)".
if [ -f ui/package.json ]; then
  timed vitest bash -c "cd ui && npm test --silent"
  s=$?
  read -r p f < <(strip "$logs/vitest.log" | awk '$1 == "Tests" {
    for (i = 2; i <= NF; i++) { if ($i ~ /^passed/) p = $(i - 1); if ($i ~ /^failed/) f = $(i - 1) } }
    END { print p + 0, f + 0 }')
  stage vitest $s "$p" "$f" " ($(cat "$logs/vitest.seconds") s)"
fi

# The scenarios: their runner ends with "e2e: N passed, N failed, N skipped".
timed e2e tests/e2e/run-e2e.sh
s=$?
read -r p f k < <(strip "$logs/e2e.log" | awk '/^e2e: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$/ {
  p = $2; f = $4; k = $6 } END { print p + 0, f + 0, k + 0 }')
stage e2e $s "$p" "$f" ", $k skipped ($(cat "$logs/e2e.seconds") s)"

# Every benchmark once through in its quick mode (bench/run.sh), its figures unread: a broken
# benchmark fails here. It ends with "bench: N passed, N failed".
timed bench env CANTRELA_BENCH_QUICK=1 bench/run.sh "$build"
s=$?
read -r p f < <(strip "$logs/bench.log" | awk '/^bench: [0-9]+ passed, [0-9]+ failed$/ { p = $2; f = $4 }
  END { print p + 0, f + 0 }')
stage bench $s "$p" "$f" " ($(cat "$logs/bench.seconds") s)"

echo
echo "==== Resultado por etapa ===="
for l in "${lines[@]}"; do echo "$l"; done
echo "total: $total_pass passed, $total_fail failed"
exit "$failed"
