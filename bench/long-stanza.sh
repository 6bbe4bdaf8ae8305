#!/usr/bin/env bash
# The long-stanza figures on the scenarios' private display (needs root, like the scenarios).
#   bench/long-stanza.sh BUILD_DIR
set -euo pipefail
BUILD=${1:?uso: bench/long-stanza.sh BUILD_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
CANTRELA_APP=${CANTRELA_APP:-$(realpath "$BUILD/projecao-cantrela")} CANTRELA_E2E_TEST_TIMEOUT=3600000 \
  "$here/../tests/e2e/run-e2e.sh" "$here/long-stanza.bench.mjs" | sed -n 's/^# \(.* ms .*\|.* not in place .*\)$/\1/p'
