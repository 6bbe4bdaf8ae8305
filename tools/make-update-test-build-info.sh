#!/bin/bash
# The release settings of the update-test program: the fake release host on 127.0.0.1:<port>
# and a minisign key pair made here, whose secret never leaves <out-dir>.
#   make-update-test-build-info.sh <build_info.cpp.in> <out-dir> <port>
# The build time is when this runs (SOURCE_DATE_EPOCH wins when set).
set -euo pipefail
template=$1 out=$2 port=$3 stamp=${SOURCE_DATE_EPOCH:-$(date +%s)}
mkdir -p "$out"
chmod 700 "$out"
if [ ! -s "$out/minisign.key" ] || [ ! -s "$out/minisign.pub" ]; then
  if ! command -v minisign > /dev/null; then
    echo "minisign não encontrado: instale-o (make test o instala) para construir o programa de teste de atualização" >&2
    exit 1
  fi
  minisign -G -W -f -p "$out/minisign.pub" -s "$out/minisign.key" > /dev/null
fi
key=$(base64 -w0 < "$out/minisign.pub")
origin="http://127.0.0.1:$port"
sed -e "s|@CANTRELA_BUILD_TIMESTAMP@|$stamp|" \
    -e "s|@CANTRELA_RELEASE_MANIFEST_URL@|$origin/latest.json|" \
    -e "s|@CANTRELA_RELEASE_URL_PREFIX@|$origin/|" \
    -e "s|@CANTRELA_UPDATE_PUBLIC_KEY@|$key|" \
    "$template" > "$out/build_info.cpp.new"
mv "$out/build_info.cpp.new" "$out/build_info.cpp"
printf '{"port":%s,"origin":"%s","secretKey":"%s","publicKey":"%s"}\n' \
  "$port" "$origin" "$out/minisign.key" "$out/minisign.pub" > "$out/settings.json"
