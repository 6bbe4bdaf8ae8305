#pragma once
// The full-text side of the song search: the FTS5 expression a typed query becomes and the
// ranking function its matches are ordered by.
#include <string>
#include <string_view>

#include "db/connection.hpp"

namespace cantrela::db::songs {

// The full-text expression of a text query, or "" when nothing remains of it.
std::string sanitize_fts_query(std::string_view query);

// The full-text ranking function search_class(songs_fts, title, normalised query) on this
// connection: 0 for an exact title, 1 when every phrase matched in the title, else 2.
Status register_search_class(Db& db);

}  // namespace cantrela::db::songs
