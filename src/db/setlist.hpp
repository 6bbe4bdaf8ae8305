#pragma once
// Places the entries of a catalogue setlist on library songs: by catalogue id first, then by a
// title that exactly one unlinked song carries. Reads only.
#include <string>
#include <vector>

#include "api/catalogue.hpp"
#include "db/songs.hpp"

namespace cantrela {

struct ImportSetlistResult {
  std::vector<Song> songs;
  std::vector<std::string> not_found_titles;
};

Json to_json(const ImportSetlistResult& r);

// The caller holds the database lock.
Result<ImportSetlistResult> match_setlist(Db& db, const std::vector<api::SetlistItem>& items);

}  // namespace cantrela
