#!/usr/bin/env bash
# Presenter and clock figures on the scenarios' private display (needs root, like the scenarios).
#   bench/presenter.sh BUILD_DIR
set -euo pipefail
BUILD=${1:?uso: bench/presenter.sh BUILD_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
CANTRELA_APP=${CANTRELA_APP:-$(realpath "$BUILD/projecao-cantrela")} "$here/../tests/e2e/run-e2e.sh" "$here/presenter.bench.mjs" | sed -n 's/^# \\# //p'
