/*
 * Lists collections with their song counts and finds or adds one by name, on a connection the
 * caller passes in.
 */
#include "db/collections.hpp"

namespace cantrela {

Json to_json(const CollectionInfo& c) {
  Json j = Json::object();
  j["name"] = c.name;
  j["song_count"] = c.song_count;
  return j;
}

Result<std::vector<CollectionInfo>> load_collections(Db& db) {
  // LEFT JOIN keeps collections without songs, and COUNT(s.id) skips the NULL id of such a row, so
  // they count 0; COUNT(*) would give 1.
  auto st = db.prepare(
      "SELECT c.name, COUNT(s.id) FROM collections c "
      "LEFT JOIN songs s ON s.collection_id = c.id "
      "GROUP BY c.id, c.name ORDER BY c.name");
  if (!st) return st.error("Erro ao preparar query de coleções: ");
  std::vector<CollectionInfo> out;
  for (bool first = true;; first = false) {
    // The first step runs the query; later ones read further rows.
    auto row = st->step();
    if (!row) return row.error(first ? "Erro ao executar query de coleções: " : "Erro ao ler coleção: ");
    if (!*row) break;
    auto name = st->strict_text(0);
    if (!name) return name.error("Erro ao ler coleção: ");
    out.push_back({*name, st->int64(1)});
  }
  return out;
}

// Looks first and inserts only when no row matches; the new row is given just its name.
Result<int64_t> get_or_create_collection(Db& db, const std::string& name) {
  auto find = db.prepare("SELECT id FROM collections WHERE name = ?1");
  if (!find) return Error{find.error()};
  if (auto s = find->bind(1, name); !s) return Error{s.error()};
  auto row = find->step();
  if (!row) return Error{row.error()};
  if (*row) return find->int64(0);

  auto insert = db.prepare("INSERT INTO collections (name) VALUES (?1)");
  if (!insert) return Error{insert.error()};
  if (auto s = insert->bind(1, name); !s) return Error{s.error()};
  if (auto s = insert->run(); !s) return Error{s.error()};
  // This is the id of the connection's latest insert, so it must be read before anything else
  // inserts through db.
  return db.last_insert_rowid();
}

}  // namespace cantrela
