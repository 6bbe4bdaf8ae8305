#!/usr/bin/env bash
# The gallery's and the recordings' figures (bench/gallery_audio.bench.mjs) in the program built in
# BUILD_DIR.
#   bench/gallery_audio.sh BUILD_DIR
# They need the scenarios' private display (tests/e2e/run-e2e.sh, as root).
set -euo pipefail
BUILD=${1:?uso: bench/gallery_audio.sh BUILD_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ "$(id -u)" != 0 ]; then
  echo "Galeria e áudio: os números pedem a tela virtual dos cenários (tests/e2e/run-e2e.sh, como root)."
  exit 0
fi
CANTRELA_APP="${CANTRELA_APP:-$BUILD/projecao-cantrela}" CANTRELA_E2E_TEST_TIMEOUT=900000 \
  "$here/../tests/e2e/run-e2e.sh" "$here/gallery_audio.bench.mjs" | sed -n 's/^# \(gallery\|audio\) /\1 /p'
