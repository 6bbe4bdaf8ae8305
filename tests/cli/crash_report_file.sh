#!/usr/bin/env bash
# Whatever sits at crash_report.json, check_crash_report answers at once: only a regular file
# of at most 1 MiB is read; an oversized report is removed, anything else is left where it is.
set -u
BUILD=$1
INVOKE="$BUILD/cantrela-invoke"
. "$(dirname "$0")/lib/common.sh"

REPORT='{"report_id":"r-1","error_message":"falhou","error_details":"falhou at src/x.cpp:1:2","action_log":[],"os_info":"linux x86_64","timestamp":"2025-03-02T10:00:00+00:00","app_version":"0.3.2","phase":"zarn-panic"}'

# check HOME: runs check_crash_report; the reply line is in HOME/out. A read that blocks (the
# FIFO, the endless device) never answers, so the limit catches it; a whole start of the tool
# takes seconds on a busy machine, so the limit only catches such a hang.
check() {
  local h=$1
  timeout 20 env HOME="$h" "$INVOKE" check_crash_report '{}' > "$h/out" 2>&1
  local status=$?
  [ $status = 0 ] || { fail "$2: status $status (124: no answer within 20 s)"; cat "$h/out"; return; }
  grep -qxF '{"ok":null}' "$h/out" || { fail "$2: reply"; cat "$h/out"; }
}

ready_home() {  # a data folder with its database, so the limited run only checks the report
  local h; h=$(new_home)
  HOME=$h "$INVOKE" > /dev/null 2>&1 || echo "seeding failed" >&2
  echo "$h"
}

# A FIFO nobody writes to.
H=$(ready_home)
mkfifo "$H/.cantrela/crash_report.json"
check "$H" "FIFO"
[ -p "$H/.cantrela/crash_report.json" ] || fail "the FIFO was removed"

# A link to an endless device.
H=$(ready_home)
ln -s /dev/zero "$H/.cantrela/crash_report.json"
check "$H" "link to /dev/zero"
[ -L "$H/.cantrela/crash_report.json" ] || fail "the link to /dev/zero was removed"

# A link to a valid report outside the data folder: not read, and neither it nor the link goes.
H=$(ready_home)
printf '%s' "$REPORT" > "$H/elsewhere.json"
ln -s "$H/elsewhere.json" "$H/.cantrela/crash_report.json"
check "$H" "link to a report"
[ -L "$H/.cantrela/crash_report.json" ] || fail "the link to a report was removed"
[ "$(cat "$H/elsewhere.json")" = "$REPORT" ] || fail "the linked report changed"

# A 2 MiB regular file: too large to be a report, so it is removed.
H=$(ready_home)
{ printf '%s' "${REPORT%\}}"; printf ',"pad":"'; head -c $((2 * 1024 * 1024)) /dev/zero | tr '\0' 'a'; printf '"}'; } \
  > "$H/.cantrela/crash_report.json"
check "$H" "2 MiB file"
[ -e "$H/.cantrela/crash_report.json" ] && fail "the oversized report was kept"

# The same report, small, is answered as it is.
H=$(ready_home)
printf '%s' "$REPORT" > "$H/.cantrela/crash_report.json"
HOME=$H "$INVOKE" check_crash_report '{}' > "$H/out" 2>&1
grep -qxF "{\"ok\":$REPORT}" "$H/out" || { fail "a valid report was not answered"; cat "$H/out"; }

[ $failures = 0 ] && echo "ok" || exit 1
