/*
 * Resolves setlist entries in two database passes and then assembles the answer in setlist order.
 * Catalogue ids are looked up first; titles are queried just for the entries left over. Both
 * lookups finish before the result is built, so a database error gives no partial result.
 */
#include "db/setlist.hpp"

#include <unordered_map>
#include <unordered_set>

#include "base/text.hpp"

namespace cantrela {

Json to_json(const ImportSetlistResult& r) {
  Json j = Json::object();
  j["songs"] = Json::array();
  for (const auto& s : r.songs) j["songs"].push_back(to_json(s));
  j["notFoundTitles"] = r.not_found_titles;
  return j;
}

namespace {

std::string title_key(const std::string& title) { return lower(trim(title)); }

}  // namespace

Result<ImportSetlistResult> match_setlist(Db& db, const std::vector<api::SetlistItem>& items) {
  std::vector<std::string> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.push_back(item.id);
  auto by_id_songs = db::songs::find_songs_by_api_ids(db, ids);
  if (!by_id_songs) return Error{by_id_songs.error()};
  std::unordered_map<std::string, Song> by_id;
  for (auto& s : *by_id_songs) {
    // The key is copied out before the song is moved, since both are arguments of the same call.
    // The lookup matched on api_id, so it has a value here.
    std::string key = *s.api_id;
    by_id.emplace(std::move(key), std::move(s));
  }

  std::vector<std::string> wanted;
  std::unordered_set<std::string> keys;
  for (const auto& item : items) {
    if (by_id.count(item.id)) continue;
    // Titles that differ in case or outer blanks share one key, so " Santo" and "santo" are
    // queried once.
    if (keys.insert(title_key(item.title)).second) wanted.push_back(trim(item.title));
  }
  std::unordered_map<std::string, std::vector<Song>> by_title;
  if (!wanted.empty()) {
    auto found = db::songs::find_songs_by_titles(db, wanted);
    if (!found) return Error{found.error()};
    for (auto& s : *found) by_title[title_key(s.title)].push_back(std::move(s));
  }

  ImportSetlistResult out;
  for (const auto& item : items) {
    if (auto it = by_id.find(item.id); it != by_id.end()) {
      // Copied, not moved, because the same entry may occur again in the setlist.
      out.songs.push_back(it->second);
      continue;
    }
    auto it = by_title.find(title_key(item.title));
    // Two unlinked songs with the same title, say in different collections, are ambiguous, and the
    // entry is reported as not found.
    if (it != by_title.end() && it->second.size() == 1) {
      out.songs.push_back(it->second.front());
    } else {
      out.not_found_titles.push_back(item.title);
    }
  }
  return out;
}

}  // namespace cantrela
