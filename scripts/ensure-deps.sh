#!/usr/bin/env bash
# Installs the Debian packages the build (or the tests, or the lint alone) need, when any is
# missing. Quiet when everything is present. Usage: scripts/ensure-deps.sh [build|test|lint]
set -euo pipefail

BUILD_PKGS=(
  g++ cmake make pkg-config
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libsodium-dev libbrotli-dev uuid-dev
  libstb-dev libjpeg-dev libpng-dev libwebp-dev libxdamage-dev libgtk-3-dev libwebkit2gtk-4.1-dev libgtest-dev libbenchmark-dev
  fonts-inter ca-certificates
)
TEST_PKGS=(
  sqlite3 webkit2gtk-driver xserver-xorg-core xserver-xorg-video-dummy xauth openbox
  wmctrl xdotool x11-utils x11-xserver-utils imagemagick minisign
)
# The tests start with the lint (scripts/lint.sh); ESLint itself comes with the interface's npm ci.
LINT_PKGS=(clang-format shellcheck)

case "${1:-build}" in
  build) want=("${BUILD_PKGS[@]}") ;;
  test) want=("${BUILD_PKGS[@]}" "${TEST_PKGS[@]}" "${LINT_PKGS[@]}") ;;
  lint) want=("${LINT_PKGS[@]}") ;;
  *) echo "uso: $0 [build|test|lint]" >&2; exit 2 ;;
esac
command -v node > /dev/null && command -v npm > /dev/null || want+=(nodejs npm)

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Instalando pacotes: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi

# The interface build (Vite) and the end-to-end runner need Node.js 20.19 or newer; Debian 12's
# own package is older, so say so plainly instead of failing later in the build.
node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' || {
  echo "É preciso Node.js 20.19 ou mais novo (encontrado: $(node --version)). Instale-o e rode o comando de novo." >&2
  exit 1
}
