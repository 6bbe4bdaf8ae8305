#!/usr/bin/env bash
# Idle CPU of the program per tab, on the scenarios' private display (needs root, like them).
#   bench/idle-cpu.sh [SECONDS per case, default 30]
# CANTRELA_APP names the program (default build/projecao-cantrela); the bare WebKitGTK window it
# is compared with is built beside it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export CANTRELA_APP=${CANTRELA_APP:-$here/../build/projecao-cantrela}
cmake --build "$(dirname "$CANTRELA_APP")" --target cantrela-bare-webkit > /dev/null
CANTRELA_E2E_TEST_TIMEOUT=3600000 CANTRELA_IDLE_SECONDS=${1:-30} "$here/../tests/e2e/run-e2e.sh" "$here/idle-cpu.mjs"
