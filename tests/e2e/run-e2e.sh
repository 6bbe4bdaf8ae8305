#!/usr/bin/env bash
# Runs end-to-end scenarios on private X displays with two monitors and a
# window manager. Usage: tests/e2e/run-e2e.sh [test files or folders...]
# (default: every tests/e2e/**/*.test.mjs).
#
# Scenario files run side by side, each worker on a display of its own
# (CANTRELA_E2E_JOBS workers, by default half the processors, at most 4);
# within a worker one file at a time. Every scenario must run: a skipped or
# "todo" scenario fails the run (except with CANTRELA_E2E_ONLY, a name
# pattern that picks scenarios). Ends with one line, "e2e: N passed, N failed,
# N skipped", and exits non-zero if any scenario failed or was skipped.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

xorg_pid='' wm_pid='' node_pid='' tail_pid='' workers=()
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/cantrela-e2e.XXXXXX")
chmod 700 "$run_dir"

# True while the process (or, with a leading "-", a process group) has a
# member that is not a zombie: orphans are reaped late on some machines.
running_id() {
  local field=pid id=$1
  if [ "${id#-}" != "$id" ]; then field=pgid id=${id#-}; fi
  ps -eo "$field=,stat=" | awk -v id="$id" '$1 == id && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

# Ends a process or process group by id: TERM, then KILL.
stop_id() {
  local id=$1 i
  kill -TERM -- "$id" 2>/dev/null || return 0
  for i in $(seq 50); do
    running_id "$id" || return 0
    sleep 0.1
  done
  kill -KILL -- "$id" 2>/dev/null || true
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  set +e
  # The test runner leads its own process group: this also ends drivers,
  # apps and fake servers that a crashed test left behind.
  for w in "${workers[@]}"; do stop_id "$w"; done
  [ -n "$node_pid" ] && stop_id "-$node_pid"
  [ -n "$tail_pid" ] && stop_id "$tail_pid"
  [ -n "$wm_pid" ] && stop_id "$wm_pid"
  [ -n "$xorg_pid" ] && stop_id "$xorg_pid"
  wait 2>/dev/null
  rm -rf "$run_dir"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "run-e2e: $*" >&2
  exit 1
}

show_xorg_log() {
  echo "---- Xorg output ----" >&2
  cat "$run_dir/xorg.out" >&2 2>/dev/null || true
  echo "---- Xorg log ----" >&2
  cat "$run_dir/xorg.log" >&2 2>/dev/null || true
}

# --- tests to run -----------------------------------------------------------
tests=()
[ $# -eq 0 ] && set -- "$here"
for arg in "$@"; do
  if [ -d "$arg" ]; then
    while IFS= read -r f; do tests+=("$f"); done < <(
      find "$arg" -name node_modules -prune -o -name '*.test.mjs' -type f -print | LC_ALL=C sort)
  elif [ -f "$arg" ]; then
    tests+=("$arg")
  else
    fail "no such test file or folder: $arg"
  fi
done
[ ${#tests[@]} -gt 0 ] || fail "no *.test.mjs files in: $*"

# Sums the test runner's closing counts over the logs given (one block per run of
# node), lists what was skipped, prints the closing line and answers whether
# every scenario ran and passed.
verdict() {
  local counts tests pass failed skipped todo status=0 log
  for log in "$@"; do
    if ! grep -qE '^# tests [0-9]+$' "$log"; then
      echo "run-e2e: no closing counts in ${log##*/}: its run ended early" >&2
      status=1
    fi
  done
  counts=$(cat "$@" | awk '/^# (tests|pass|fail|cancelled|skipped|todo) [0-9]+$/ { n[$2] += $3 }
    END { printf "%d %d %d %d %d\n", n["tests"], n["pass"], n["fail"] + n["cancelled"], n["skipped"], n["todo"] }')
  read -r tests pass failed skipped todo <<< "$counts"
  if [ "$tests" -eq 0 ]; then
    echo "run-e2e: no scenario ran" >&2
    status=1
  fi
  if [ -z "${CANTRELA_E2E_ONLY:-}" ] && [ $((skipped + todo)) -gt 0 ]; then
    echo "run-e2e: every scenario must run; skipped or left to do:" >&2
    grep -hE '^ *(not )?ok [0-9]+ - .*# (SKIP|TODO)' "$@" >&2 || true
    status=1
  fi
  [ "$failed" -eq 0 ] || status=1
  echo "e2e: $pass passed, $failed failed, $((skipped + todo)) skipped"
  return $status
}

jobs=${CANTRELA_E2E_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
[ -n "${CANTRELA_E2E_JOBS:-}" ] || [ "$jobs" -le 4 ] || jobs=4
[ "$jobs" -le ${#tests[@]} ] || jobs=${#tests[@]}

# --- side by side: workers take files from a queue --------------------------
if [ -z "${CANTRELA_E2E_QUEUE:-}" ] && [ "$jobs" -gt 1 ]; then
  queue="$run_dir/queue"
  mkdir "$queue" "$run_dir/logs"
  # Files with more scenarios first, so a long one does not start last.
  i=0
  while IFS=$'\t' read -r _ f; do
    i=$((i + 1))
    printf '%s\n' "$f" > "$queue/$(printf '%04d' "$i")"
  done < <(for f in "${tests[@]}"; do
      printf '%d\t%s\n' "$(grep -cE "^test\(" "$f")" "$(realpath "$f")"
    done | LC_ALL=C sort -t $'\t' -k1,1nr -k2,2)
  echo "run-e2e: ${#tests[@]} files on $jobs displays side by side"
  declare -A log_of=()
  for n in $(seq "$jobs"); do
    log="$run_dir/worker-$n.log"
    CANTRELA_E2E_QUEUE=$queue CANTRELA_E2E_LOGS=$run_dir/logs "$0" > "$log" 2>&1 < /dev/null &
    workers+=("$!")
    log_of[$!]=$log
  done
  status=0
  remaining=("${workers[@]}")
  while [ ${#remaining[@]} -gt 0 ]; do
    set +e
    wait -n -p done_pid "${remaining[@]}"
    w_status=$?
    set -e
    [ "$w_status" -eq 0 ] || status=1
    echo "---- run-e2e: worker ${done_pid} ended with status $w_status ----"
    cat "${log_of[$done_pid]}"
    next=()
    for w in "${remaining[@]}"; do [ "$w" = "$done_pid" ] || next+=("$w"); done
    remaining=("${next[@]}")
  done
  workers=()
  # Every file must have left its own log: a worker that failed to start leaves files unclaimed.
  file_logs=("$run_dir"/logs/*.log)
  if [ "$(ls "$queue" | wc -l)" -gt 0 ] || [ ! -e "${file_logs[0]}" ] || [ ${#file_logs[@]} -ne ${#tests[@]} ]; then
    echo "run-e2e: ${#file_logs[@]} of ${#tests[@]} files ran" >&2
    status=1
  fi
  [ -e "${file_logs[0]}" ] || file_logs=(/dev/null)
  verdict "${file_logs[@]}" || status=1
  exit "$status"
fi

# --- X server ---------------------------------------------------------------
mkdir -m 700 "$run_dir/xorg.d" "$run_dir/runtime" "$run_dir/tmp" "$run_dir/wm-home"
# -displayfd lets the server pick a free display number itself, so runs
# beside other X servers never race for one.
exec {display_fd}>"$run_dir/display"
Xorg -displayfd "$display_fd" -noreset -nolisten tcp \
  -config "$here/xorg-dummy.conf" -configdir "$run_dir/xorg.d" \
  -logfile "$run_dir/xorg.log" -novtswitch -sharevts \
  </dev/null >"$run_dir/xorg.out" 2>&1 &
xorg_pid=$!
exec {display_fd}>&-

display=''
for _ in $(seq 100); do
  kill -0 "$xorg_pid" 2>/dev/null || break
  if [ -z "$display" ] && grep -q . "$run_dir/display" 2>/dev/null; then
    display=":$(head -n1 "$run_dir/display")"
  fi
  if [ -n "$display" ] && xdpyinfo -display "$display" >/dev/null 2>&1; then
    break
  fi
  sleep 0.1
done
if [ -z "$display" ] || ! xdpyinfo -display "$display" >/dev/null 2>&1; then
  show_xorg_log
  fail "Xorg did not start"
fi
export DISPLAY=$display

xrandr --addmode DUMMY1 1920x1080
xrandr --output DUMMY0 --mode 1280x720 --pos 0x0 --primary \
       --output DUMMY1 --mode 1920x1080 --pos 1280x0
# A full query probes the outputs; until then the server's cached state still
# has DUMMY1 disconnected, and GDK (which reads only that) sees one monitor.
xrandr --query >/dev/null

# --- window manager ---------------------------------------------------------
HOME="$run_dir/wm-home" openbox --sm-disable </dev/null >"$run_dir/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  kill -0 "$wm_pid" 2>/dev/null || break
  wmctrl -m >/dev/null 2>&1 && break
  sleep 0.1
done
if ! wmctrl -m >/dev/null 2>&1; then
  cat "$run_dir/openbox.log" >&2
  fail "openbox did not start"
fi

# --- environment of every scenario ------------------------------------------
# A port below the kernel's ephemeral range that nothing listens on: a
# request to it is refused at once and no test server is ever given it.
closed_port=''
for _ in $(seq 50); do
  p=$((20000 + RANDOM % 10000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then closed_port=$p; break; fi
done
[ -n "$closed_port" ] || fail "no closed port found"
nowhere="http://127.0.0.1:$closed_port"

export XDG_RUNTIME_DIR="$run_dir/runtime"
export TMPDIR="$run_dir/tmp"
export CANTRELA_CATALOGUE_URL=$nowhere
export CANTRELA_WEBHOOK_URL=$nowhere
export CANTRELA_CONNECTIVITY_URL=$nowhere
export CANTRELA_SITE_URL=$nowhere
export CANTRELA_CATALOGUE_KEY=e2eDummyCatalogueKey000000000000
# Whatever else a page loads (the web font) goes to the closed port through a proxy,
# never out of the machine; libproxy is the resolver that reads these variables.
export GIO_USE_PROXY_RESOLVER=libproxy
export http_proxy=$nowhere https_proxy=$nowhere HTTP_PROXY=$nowhere HTTPS_PROXY=$nowhere
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
export CANTRELA_APP
CANTRELA_APP=$(realpath -m "${CANTRELA_APP:-$root/build/projecao-cantrela}")
if [ -z "${CANTRELA_FAKE_SERVER:-}" ]; then
  CANTRELA_FAKE_SERVER=$root/build/tests/support/cantrela-fake-server
  [ -x "$CANTRELA_FAKE_SERVER" ] || [ ! -x "$root/build/cantrela-fake-server" ] ||
    CANTRELA_FAKE_SERVER=$root/build/cantrela-fake-server
fi
export CANTRELA_FAKE_SERVER
CANTRELA_FAKE_SERVER=$(realpath -m "$CANTRELA_FAKE_SERVER")
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
# No audio server runs here: the sinks that would try one are ranked out, so the media player
# plays into a null sink at the real pace instead of failing on whichever answers first.
export GST_PLUGIN_FEATURE_RANK=${GST_PLUGIN_FEATURE_RANK:-pulsesink:NONE,pipewiresink:NONE,alsasink:NONE,jackaudiosink:NONE,oss4sink:NONE,osssink:NONE,openalsink:NONE}
# Nothing of the caller's desktop session may reach the app.
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY
if [ -z "${LANG:-}" ] && [ -z "${LC_ALL:-}" ]; then export LANG=C.UTF-8; fi

# --- tests --------------------------------------------------------------------
# One file at a time on this display: every scenario owns the display and the
# window manager. setsid makes the runner lead a process group that cleanup can
# end whole. Its output goes to a log (read for the closing counts) and here.
run_node() {
  local log=$1 status
  shift
  : > "$log"
  set +e
  setsid node --test --test-concurrency=1 \
    ${CANTRELA_E2E_ONLY:+--test-name-pattern="$CANTRELA_E2E_ONLY"} "$@" </dev/null >"$log" 2>&1 &
  node_pid=$!
  tail -n +1 -f --pid="$node_pid" "$log" &
  tail_pid=$!
  wait "$node_pid"
  status=$?
  wait "$tail_pid"
  node_pid='' tail_pid=''
  set -e
  return $status
}

if [ -n "${CANTRELA_E2E_QUEUE:-}" ]; then
  # A worker: claims the next file by moving its queue entry (a rename is atomic).
  status=0 n=0
  mkdir "$run_dir/claimed"
  while :; do
    entry=''
    for e in "$CANTRELA_E2E_QUEUE"/*; do
      [ -e "$e" ] || break
      if mv "$e" "$run_dir/claimed/" 2>/dev/null; then entry="$run_dir/claimed/${e##*/}"; break; fi
    done
    [ -n "$entry" ] || break
    n=$((n + 1))
    echo "run-e2e: $(head -n1 "$entry") on $DISPLAY"
    run_node "$CANTRELA_E2E_LOGS/${entry##*/}.log" "$(head -n1 "$entry")" || status=1
  done
  exit "$status"
fi

status=0
run_node "$run_dir/node.log" "${tests[@]}" || status=1
verdict "$run_dir/node.log" || status=1
exit "$status"
