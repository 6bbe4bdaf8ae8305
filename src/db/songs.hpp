#pragma once
// The song library: the Song record, the operator's add/edit/delete, the search and the
// look-ups by catalogue id and by title (the search's text forms and full-text query stand in
// pt_text.hpp and search_query.hpp). Every function expects the caller to hold the database lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "db/connection.hpp"

namespace cantrela {

struct Song {
  int64_t id = 0;
  std::string title;
  std::string content;
  std::string collection;
  std::optional<std::string> api_id;
  std::optional<int64_t> number;
  std::optional<std::string> theme_name;
  bool is_override = false;
  std::optional<std::string> added_at;
  std::optional<std::string> audio_url;
  std::optional<std::vector<std::string>> subtitle;
};

Json to_json(const Song& s);

struct SearchResult {
  std::vector<Song> songs;
  int64_t total_count = 0;
};

Json to_json(const SearchResult& r);

// The columns every song query selects, in the order read_song expects.
inline constexpr const char* kSongColumns =
    "s.id, s.title, s.content, c.name, s.api_id, s.number, s.theme_name, s.override, s.added_at, "
    "s.audio_url, s.subtitle";

// The current row of `st` (columns as kSongColumns) as a Song; the error describes the column
// that could not be read as its type.
Result<Song> read_song(const Stmt& st);

namespace db::songs {

Status add_song(Db& db, const std::string& title, const std::string& content, const std::string& collection,
                std::optional<int64_t> number);
Status update_song(Db& db, int64_t id, const std::string& new_title, const std::string& content,
                   const std::string& collection, std::optional<int64_t> number);
Status delete_song(Db& db, int64_t id);

// `limit` and `offset` as given (the command applies its default and cap).
Result<SearchResult> search_songs(Db& db, const std::string& query, const std::string& category, uint32_t limit,
                                  uint32_t offset);

// Songs whose api_id is one of `ids` / unlinked songs whose title equals one of `titles`
// (ASCII case ignored). An empty list runs nothing.
Result<std::vector<Song>> find_songs_by_api_ids(Db& db, const std::vector<std::string>& ids);
Result<std::vector<Song>> find_songs_by_titles(Db& db, const std::vector<std::string>& titles);

}  // namespace db::songs
}  // namespace cantrela
