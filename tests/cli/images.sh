#!/usr/bin/env bash
# Pictures through the command-line tool: import into the gallery, list, delete, and the
# projection and clock backgrounds, on real files in a fresh HOME.
set -u
BUILD=$1
INVOKE="$BUILD/cantrela-invoke"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
H=$(mktemp -d)
trap 'rm -rf "$H"' EXIT
D="$H/.cantrela"
UUID='[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}'

mkdir -p "$H/fotos"
# Real pictures: a picture is taken in only once its header has been read.
convert -size 4x3 xc:red "jpg:$H/fotos/Foto.JPG"
convert -size 4x3 xc:blue "png:$H/fotos/relogio.png"
printf 'gif bytes' > "$H/fotos/b.gif"
printf 'png bytes' > "$H/fotos/falsa.png"

HOME=$H "$INVOKE" \
  list_images '{}' \
  import_images "{\"paths\":[\"$H/fotos/Foto.JPG\",\"$H/fotos/b.gif\"]}" \
  list_images '{}' \
  import_images "{\"paths\":[\"$H/fotos/falsa.png\"]}" \
  save_projection_background "{\"path\":\"$H/fotos/Foto.JPG\"}" \
  save_clock_background "{\"path\":\"$H/fotos/relogio.png\"}" \
  delete_image '{"filename":"../chorel.db"}' \
  delete_image '{"filename":"a.png\u0000x"}' \
  delete_clock_background '{}' > "$H/out" 2> "$H/err" || fail "invoke exited $?"

mapfile -t R < <(grep '^{' "$H/out")
[ "${#R[@]}" = 9 ] || { fail "expected 9 replies, got ${#R[@]}"; cat "$H/out" "$H/err"; }
[ "${R[3]:-}" = "{\"error\":\"Imagem ilegível: '$H/fotos/falsa.png'. O arquivo não é um jpg, png ou webp válido.\"}" ] ||
  fail "not a picture: ${R[3]:-}"
R=("${R[@]:0:3}" "${R[@]:4}")
[ "${R[0]:-}" = '{"ok":[]}' ] || fail "fresh gallery: ${R[0]:-}"
[ "${R[1]:-}" = "{\"error\":\"Formato não suportado: $H/fotos/b.gif. Use jpg, png ou webp.\"}" ] ||
  fail "gif: ${R[1]:-}"
NAME=$(jq -r '.ok[0].filename' <<< "${R[2]:-}")
[[ "$NAME" =~ ^$UUID\.jpg$ ]] || fail "stored name $NAME"
[ "${R[2]:-}" = "{\"ok\":[{\"filename\":\"$NAME\",\"path\":\"$D/images/$NAME\",\"size\":$(stat -c %s "$H/fotos/Foto.JPG")}]}" ] ||
  fail "gallery: ${R[2]:-}"
cmp -s "$H/fotos/Foto.JPG" "$D/images/$NAME" || fail "gallery copy differs"
BG=$(jq -r '.ok' <<< "${R[3]:-}")
[[ "$BG" =~ ^$D/backgrounds/$UUID\.jpg$ ]] || fail "background path $BG"
cmp -s "$H/fotos/Foto.JPG" "$BG" || fail "background copy differs"
[ "${R[4]:-}" = "{\"ok\":\"$D/clock-bg.png\"}" ] || fail "clock: ${R[4]:-}"
[ "${R[5]:-}" = '{"error":"Nome de arquivo inválido"}' ] || fail "climbing name: ${R[5]:-}"
[ "${R[6]:-}" = '{"error":"Nome de arquivo inválido"}' ] || fail "name with NUL: ${R[6]:-}"
[ "${R[7]:-}" = '{"ok":null}' ] || fail "delete clock: ${R[7]:-}"
[ -e "$D/clock-bg.png" ] && fail "clock picture still there"
[ -f "$D/chorel.db" ] || fail "database gone"
[ -s "$H/err" ] && { fail "standard error not empty"; cat "$H/err"; }
[ -z "$(find "$D" -name '*.tmp-*')" ] || fail "temporary file left"

# The clock picture keeps to the 20 MiB of the other pictures: one byte more is refused and the
# current picture stays.
cp "$H/fotos/relogio.png" "$H/fotos/exato.png"
truncate -s 20971520 "$H/fotos/exato.png"
truncate -s 20971521 "$H/fotos/maior.jpg"
HOME=$H "$INVOKE" \
  save_clock_background "{\"path\":\"$H/fotos/exato.png\"}" \
  save_clock_background "{\"path\":\"$H/fotos/maior.jpg\"}" > "$H/out" 2> "$H/err" || fail "invoke exited $?"
mapfile -t R < <(grep '^{' "$H/out")
[ "${R[0]:-}" = "{\"ok\":\"$D/clock-bg.png\"}" ] || fail "clock of 20 MiB: ${R[0]:-}"
[ "${R[1]:-}" = '{"error":"Imagem muito grande. Máximo 20MB."}' ] || fail "clock of 20 MiB + 1: ${R[1]:-}"
cmp -s "$H/fotos/exato.png" "$D/clock-bg.png" || fail "the clock picture kept"
[ -e "$D/clock-bg.jpg" ] && fail "refused clock picture written"
[ -z "$(find "$D" -name '*.tmp-*')" ] || fail "temporary file left"

# The gallery folder a link to the data folder itself: only pictures can be deleted through it.
H2=$(mktemp -d)
trap 'rm -rf "$H" "$H2"' EXIT
HOME=$H2 "$INVOKE" list_images '{}' > /dev/null 2>&1 || fail "first start"
D2="$H2/.cantrela"
rmdir "$D2/images" 2>/dev/null; rm -rf "$D2/images"
ln -s "$D2" "$D2/images"
printf 'foto' > "$D2/foto.png"
LIB=$(sha256sum < "$D2/chorel.db")
HOME=$H2 "$INVOKE" \
  delete_image '{"filename":"chorel.db"}' \
  delete_image '{"filename":"crash_report.json"}' \
  delete_image '{"filename":"foto.png"}' > "$H2/out" 2> "$H2/err" || fail "invoke exited $?"
mapfile -t L < <(grep '^{' "$H2/out")
[ "${L[0]:-}" = '{"error":"Nome de arquivo inválido"}' ] || fail "library through a linked folder: ${L[0]:-}"
[ "${L[1]:-}" = '{"error":"Nome de arquivo inválido"}' ] || fail "other file through a linked folder: ${L[1]:-}"
[ "${L[2]:-}" = '{"ok":[]}' ] || fail "picture through a linked folder: ${L[2]:-}"
if [ ! -f "$D2/chorel.db" ] || [ "$(sha256sum < "$D2/chorel.db")" != "$LIB" ]; then fail "library changed or gone"; fi
[ -e "$D2/foto.png" ] && fail "picture still there"
[ -s "$H2/err" ] && { fail "standard error not empty"; cat "$H2/err"; }

[ $failures = 0 ] && echo "ok" || exit 1
