#!/usr/bin/env bash
# A catalogue sync through the command-line tool against the fake catalogue, then the new songs
# in a search and in the collection counts.
set -u
BUILD=$1
INVOKE="$BUILD/cantrela-invoke"
FAKE="$BUILD/cantrela-fake-server"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

H=$(mktemp -d)
FIFO="$H/fake-stdin"
mkfifo "$FIFO"
# The fake exits when its standard input closes, that is when this script ends.
"$FAKE" --exit-with-stdin < "$FIFO" > "$H/fake.out" 2>&1 &
FAKE_PID=$!
exec 3> "$FIFO"
cleanup() { exec 3>&-; wait "$FAKE_PID" 2>/dev/null; rm -rf "$H"; }
trap cleanup EXIT

for _ in $(seq 50); do
  URL=$(sed -n 's/^listening on //p' "$H/fake.out")
  [ -n "$URL" ] && break
  sleep 0.1
done
[ -n "${URL:-}" ] || { echo "FAIL: fake catalogue did not start"; cat "$H/fake.out"; exit 1; }
case "$URL" in http://127.0.0.1:*) ;; *) echo "FAIL: fake catalogue not on 127.0.0.1: $URL"; exit 1 ;; esac

control() {  # control PATH JSON
  curl -sS --noproxy '*' -X POST -H 'Content-Type: application/json' --data "$2" "$URL$1" > /dev/null ||
    fail "control $1"
}

CATALOGUE='[
  {"id":"c1","number":101,"title":"Alvorada Serena","lyrics":"luz da manhã sobre o vale","collection_name":"Coletânea VKR","theme_name":"Louvor"},
  {"id":"c2","number":7,"title":"Pequenos Passos","lyrics":"passo a passo caminhamos","collection_name":"Crianças, Intermediários e Adolescentes","theme_name":"-"},
  ["c3",null,"Canção do Vale","o vale canta","Outra coleção","-",null,["o vale","canta"]]
]'
control /__control/route "{\"method\":\"GET\",\"path\":\"/public/chorels\",\"json\":$CATALOGUE}"

KEY=ChaveDeTesteChaveDeTesteChave123
HOME=$H CANTRELA_CATALOGUE_URL=$URL CANTRELA_CATALOGUE_KEY=$KEY "$INVOKE" \
  sync_songs_cmd '{}' \
  search_songs '{"query":"vale","category":"Todas"}' \
  search_songs '{"query":"10","category":"Todas"}' \
  init_database '{}' \
  get_last_sync_time '{}' \
  sync_songs_cmd '{}' > "$H/out" 2> "$H/err" || fail "invoke exited $?"

mapfile -t REPLIES < <(grep '^{' "$H/out")
[ "${#REPLIES[@]}" = 6 ] || { fail "expected 6 replies, got ${#REPLIES[@]}"; cat "$H/out" "$H/err"; }
[ "${REPLIES[0]:-}" = '{"ok":{"updated":0,"added":3,"removed":0}}' ] || fail "first sync: ${REPLIES[0]:-}"
grep -qxF "[sync] Sincronização concluída: 0 atualizados, 3 adicionados, 0 removidos" "$H/out" || fail "summary line"
[ "$(jq -c '[.ok.songs[].title]' <<< "${REPLIES[1]:-}")" = '["Canção do Vale","Alvorada Serena"]' ] ||
  fail "search vale: ${REPLIES[1]:-}"
[ "$(jq -c '.ok.total_count' <<< "${REPLIES[1]:-}")" = 2 ] || fail "search vale total"
[ "$(jq -c '[.ok.songs[] | [.title, .number, .apiId, .collection]]' <<< "${REPLIES[2]:-}")" = \
  '[["Alvorada Serena",101,"c1","Coletânea"]]' ] || fail "search 10: ${REPLIES[2]:-}"
[ "$(jq -c '.ok.collections' <<< "${REPLIES[3]:-}")" = \
  '[{"name":"Avulsos","song_count":1},{"name":"CIA","song_count":1},{"name":"Coletânea","song_count":1}]' ] ||
  fail "collections: ${REPLIES[3]:-}"
LAST=$(jq -r '.ok.lastSyncAt' <<< "${REPLIES[3]:-}")
[[ "$LAST" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?\+00:00$ ]] || fail "lastSyncAt $LAST"
[ "${REPLIES[4]:-}" = "{\"ok\":\"$LAST\"}" ] || fail "get_last_sync_time: ${REPLIES[4]:-}"
[ "${REPLIES[5]:-}" = '{"ok":{"updated":3,"added":0,"removed":0}}' ] || fail "second sync: ${REPLIES[5]:-}"
[ "$(jq -c '.ok.songs[0].subtitle' <<< "${REPLIES[1]:-}")" = '["o vale","canta"]' ] || fail "subtitle"

# The catalogue saw the key; no log line carries it.
REQS=$(curl -sS --noproxy '*' "$URL/__control/requests")
[ "$(jq '[.[] | select(.path == "/public/chorels")] | length' <<< "$REQS")" = 2 ] || fail "requests: $REQS"
[ "$(jq -r '[.[] | select(.path == "/public/chorels")][0].headers["x-api-key"]' <<< "$REQS")" = "$KEY" ] ||
  fail "key header: $REQS"
grep -qF "$KEY" "$H/out" "$H/err" && fail "the key appears in the output"

[ $failures = 0 ] && echo "ok" || exit 1
