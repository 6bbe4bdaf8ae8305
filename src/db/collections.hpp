#pragma once
#include <string>
#include <vector>

#include "base/json.hpp"
#include "db/connection.hpp"

namespace cantrela {

struct CollectionInfo {
  std::string name;
  int64_t song_count = 0;
};

Json to_json(const CollectionInfo& c);

// Every collection with its number of songs, by name in byte order. The caller holds the lock.
Result<std::vector<CollectionInfo>> load_collections(Db& db);

// The id of the collection named exactly `name`, inserted when missing. The error is SQLite's
// message; callers put their own step in front of it.
Result<int64_t> get_or_create_collection(Db& db, const std::string& name);

}  // namespace cantrela
