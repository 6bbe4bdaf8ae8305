#!/usr/bin/env bash
# Reading the schema version at start: a library another process holds, a file that is not a
# database, a newer library than this program knows.
set -u
BUILD=$1
INVOKE="$BUILD/cantrela-invoke"
. "$(dirname "$0")/lib/common.sh"
HOLDERS=()
cleanup_more() { for p in "${HOLDERS[@]}"; do kill "$p" 2>/dev/null; done; }

# A version-8 library with two songs of its own.
make_library() {  # make_library HOME
  local h=$1
  HOME=$h "$INVOKE" > "$h/out0" 2>&1 || fail "seeding $h exited $?"
  sqlite3 "$h/.cantrela/chorel.db" "INSERT INTO songs (title, content, collection_id)
    SELECT 'Graça', 'Maravilhosa graça', id FROM collections WHERE name = 'Avulsos';
    INSERT INTO songs (title, content, collection_id)
    SELECT 'Aleluia', 'Aleluia ao Rei', id FROM collections WHERE name = 'Avulsos';"
}

# Another process takes the whole database (no reader gets in) for $2 seconds; returns once it
# holds the lock.
hold_exclusive() {  # hold_exclusive HOME SECONDS
  local h=$1
  rm -f "$h/held"
  sqlite3 "$h/.cantrela/chorel.db" > /dev/null 2>&1 <<EOF &
BEGIN EXCLUSIVE;
.shell touch "$h/held"
.shell sleep $2
COMMIT;
EOF
  HOLDERS+=($!)
  echo $! > "$h/holder"
  for _ in $(seq 100); do [ -f "$h/held" ] && return; sleep 0.05; done
  fail "the holder never took the lock"
}

songs_of() { sqlite3 "$1/.cantrela/chorel.db" "SELECT group_concat(title, '|') FROM (SELECT title FROM songs ORDER BY id)"; }

# Held for 6 s and for 11 s, side by side: a start that cannot read the version stops with the
# reading's own error (the 5 s busy time-out passes first) and changes nothing; the next start,
# once the lock is gone, finds version 8 and every song.
H6=$(new_home) && make_library "$H6"
H11=$(new_home) && make_library "$H11"
hold_exclusive "$H6" 6
hold_exclusive "$H11" 11
HOME=$H6 "$INVOKE" init_database '{}' > "$H6/out1" 2>&1 &
start6=$!
HOME=$H11 "$INVOKE" init_database '{}' > "$H11/out1" 2>&1
status11=$?
wait $start6
status6=$?
locked="Failed to setup app: error encountered during setup hook: Erro nas migrações: Erro ao ler versão do schema: database is locked"
if [ $status6 = 101 ]; then
  expect_line "$H6/out1" "$locked"
else
  # The lock may end before the busy time-out runs out on a slow machine: then it simply works.
  [ $status6 = 0 ] || fail "6 s hold: status $status6"
  expect_line "$H6/out1" "[migrations] Versão atual do schema: 8"
fi
[ $status11 = 101 ] || fail "11 s hold: status $status11, expected 101"
expect_line "$H11/out1" "$locked"
for h in "$H6" "$H11"; do
  grep -q "Aplicando migração" "$h/out1" && fail "a step ran on a held library"
  wait "$(cat "$h/holder")"
  HOME=$h "$INVOKE" init_database '{}' > "$h/out2" 2>&1 || fail "start after the lock exited $?"
  expect_line "$h/out2" "[migrations] Versão atual do schema: 8"
  grep -q "Aplicando migração" "$h/out2" && fail "a step ran on a version-8 library"
  [ "$(sqlite3 "$h/.cantrela/chorel.db" "SELECT value FROM meta WHERE key='schema_version'")" = 8 ] || fail "version row"
  [ "$(songs_of "$h")" = "Graça|Aleluia" ] || fail "songs after the held start: $(songs_of "$h")"
done

# Random bytes where the database belongs: the reading's error, and the file is left as it was.
H=$(new_home)
mkdir -p "$H/.cantrela"
head -c 8192 /dev/urandom > "$H/.cantrela/chorel.db"
before=$(sha256sum < "$H/.cantrela/chorel.db")
HOME=$H "$INVOKE" init_database '{}' > "$H/out" 2>&1
status=$?
[ $status = 101 ] || fail "random bytes: status $status, expected 101"
expect_line "$H/out" "Failed to setup app: error encountered during setup hook: Erro nas migrações: Erro ao ler versão do schema: file is not a database"
[ "$(sha256sum < "$H/.cantrela/chorel.db")" = "$before" ] || fail "the random bytes were changed"
[ "$(ls -A "$H/.cantrela")" = chorel.db ] || fail "files beside the database: $(ls -A "$H/.cantrela")"

# A newer library than this program knows: no step runs and nothing is written.
H=$(new_home) && make_library "$H"
sqlite3 "$H/.cantrela/chorel.db" "UPDATE meta SET value = '99' WHERE key = 'schema_version'"
before=$(sha256sum < "$H/.cantrela/chorel.db")
HOME=$H "$INVOKE" > "$H/out" 2>&1 || fail "version 99 exited $?"
expect_line "$H/out" "[migrations] Versão atual do schema: 99"
grep -q "Aplicando migração" "$H/out" && fail "a step ran on version 99"
[ "$(sha256sum < "$H/.cantrela/chorel.db")" = "$before" ] || fail "version 99: the file changed"

[ $failures = 0 ] && echo "ok" || exit 1
