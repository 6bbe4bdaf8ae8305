#!/usr/bin/env bash
# `projecao-cantrela --version`: the version on standard output and status 0, without a
# display, a data folder or the single-instance lock (an update runs it on a new program).
set -u
BUILD=$1
source "$(dirname "$0")/lib/common.sh"
PROGRAM="$BUILD/projecao-cantrela"
[ -x "$PROGRAM" ] || { echo "FAIL: $PROGRAM not built"; exit 1; }

H=$(new_home)
mkdir -m 700 "$H/run"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$H" XDG_RUNTIME_DIR="$H/run" \
  "$PROGRAM" --version > "$H/out" 2> "$H/err"
status=$?
[ "$status" = 0 ] || fail "status $status"
[ "$(cat "$H/out")" = "Projeção Cantrela 0.3.2" ] || fail "output: $(cat "$H/out")"
[ -s "$H/err" ] && { fail "standard error not empty"; cat "$H/err"; }
[ -e "$H/.cantrela" ] && fail "the data folder was made"
[ -z "$(ls -A "$H/run")" ] || fail "the runtime folder was touched: $(ls -A "$H/run")"

[ $failures = 0 ] && echo "ok" || exit 1
