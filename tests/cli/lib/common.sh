# shellcheck shell=bash
# Shared by the command-line scenarios: source it after `set -u`. It counts failures, gives
# each case a fresh HOME and removes them all at exit (after calling `cleanup_more`, when the
# scenario defines one).
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_line() {  # expect_line FILE TEXT
  grep -qxF -- "$2" "$1" || { fail "missing line: $2"; echo "--- output:"; cat "$1"; }
}
HOMES=()
new_home() { local h; h=$(mktemp -d); HOMES+=("$h"); echo "$h"; }
trap 'declare -F cleanup_more > /dev/null && cleanup_more; rm -rf "${HOMES[@]}"' EXIT
