#!/usr/bin/env bash
# Started without a graphical session the program says so and ends; that is no crash, so it
# leaves no crash report to be offered at the next start.
set -u
BUILD=$1
APP="$BUILD/projecao-cantrela"
. "$(dirname "$0")/lib/common.sh"

H=$(new_home)
HOME=$H "$BUILD/cantrela-invoke" > /dev/null 2>&1 || fail "seeding the data folder"
[ -d "$H/.cantrela" ] || fail "no data folder to write a report into"
mkdir -m 700 "$H/run"
# A hang is caught by the limit; the start itself ends at once.
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$H" XDG_RUNTIME_DIR="$H/run" \
  timeout 60 "$APP" > "$H/out" 2> "$H/err" < /dev/null
status=$?
[ $status = 101 ] || fail "status $status (expected 101)"
expect_line "$H/err" "error while running application: não foi possível abrir a tela (DISPLAY)"
[ -e "$H/.cantrela/crash_report.json" ] && { fail "a crash report was left behind"; cat "$H/.cantrela/crash_report.json"; }

[ $failures = 0 ] && echo "ok" || exit 1
