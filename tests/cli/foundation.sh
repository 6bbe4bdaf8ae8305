#!/usr/bin/env bash
# The database half of start-up and the start-up commands, through the command-line tool.
set -u
BUILD=$1
SRC=$2
INVOKE="$BUILD/cantrela-invoke"
. "$(dirname "$0")/lib/common.sh"

# First start: seed copied, schema 8, the three collections, nothing stored yet.
H=$(new_home)
HOME=$H "$INVOKE" init_database '{}' > "$H/out1" 2>&1 || fail "first run exited $?"
expect_line "$H/out1" "[db] Banco seed copiado para \"$H/.cantrela/chorel.db\""
expect_line "$H/out1" "[migrations] Versão atual do schema: 8"
expect_line "$H/out1" '{"ok":{"collections":[{"name":"Avulsos","song_count":0},{"name":"CIA","song_count":0},{"name":"Coletânea","song_count":0}],"settings":{},"lastSyncAt":null,"autoSyncEnabled":true}}'
HOME=$H "$INVOKE" init_database '{}' > "$H/out2" 2>&1
grep -q "Banco seed copiado" "$H/out2" && fail "second start copied the seed again"
expect_line "$H/out2" "[migrations] Versão atual do schema: 8"

# An empty database file is kept and migrated to the committed schema.
H=$(new_home)
mkdir -p "$H/.cantrela" && : > "$H/.cantrela/chorel.db"
HOME=$H "$INVOKE" > "$H/out" 2>&1 || fail "migrating an empty file exited $?"
for n in 1 2 3 4 5 6 7 8; do expect_line "$H/out" "[migrations] Migração v$n aplicada com sucesso."; done
sqlite3 "$H/.cantrela/chorel.db" .schema | diff -u "$SRC/tests/golden/schema_v8.sql" - || fail "schema differs from the golden dump"
[ "$(sqlite3 "$H/.cantrela/chorel.db" "SELECT value FROM meta WHERE key='schema_version'")" = 8 ] || fail "version row"

# Settings round trip, argument errors, exact names.
H=$(new_home)
HOME=$H "$INVOKE" save_setting '{"key":"theme","value":"light"}' init_database '{}' \
  save_setting '{"key":"x","value":1}' Init_database '{}' ' init_database' '{}' > "$H/out" 2>&1
expect_line "$H/out" '{"ok":null}'
grep -qF '"settings":{"theme":"light"}' "$H/out" || fail "saved theme not returned"
# shellcheck disable=SC2016  # the backticks are the reply's own text
grep -F '"error":"invalid args `value` for command `save_setting`' "$H/out" > /dev/null || fail "no argument error for value"
expect_line "$H/out" '{"not_found":"Init_database"}'
expect_line "$H/out" '{"not_found":" init_database"}'
[ "$(sqlite3 "$H/.cantrela/chorel.db" "SELECT count(*) FROM settings WHERE key='x'")" = 0 ] || fail "bad value stored"

# A plain file where the data folder should be.
H=$(new_home)
echo x > "$H/.cantrela"
HOME=$H "$INVOKE" init_database '{}' > "$H/out" 2>&1
status=$?
[ $status = 101 ] || fail "status $status, expected 101"
grep -qF "Erro ao criar diretório \"$H/.cantrela\": File exists (os error 17)" "$H/out" || { fail "folder error text"; cat "$H/out"; }

# A step that fails leaves the database at its version, unchanged.
H=$(new_home)
mkdir -p "$H/.cantrela"
sqlite3 "$H/.cantrela/chorel.db" "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT); INSERT INTO meta VALUES ('schema_version','1');
  CREATE TABLE collections (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL, type TEXT, lang TEXT);
  CREATE TABLE songs (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, content TEXT NOT NULL, collection_id INTEGER NOT NULL);
  CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
  CREATE VIRTUAL TABLE songs_fts USING fts5(title, content);"
before=$(sqlite3 "$H/.cantrela/chorel.db" .schema)
HOME=$H "$INVOKE" > "$H/out" 2>&1
[ $? = 101 ] || fail "failed migration should exit 101"
grep -qF "Erro nas migrações: Erro ao aplicar migração v2: table songs_fts already exists" "$H/out" || { fail "migration error text"; cat "$H/out"; }
[ "$(sqlite3 "$H/.cantrela/chorel.db" .schema)" = "$before" ] || fail "failed step changed the schema"

[ $failures = 0 ] && echo "ok" || exit 1
