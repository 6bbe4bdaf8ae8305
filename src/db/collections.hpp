#pragma once
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "lib/json.hpp"

namespace cantrela {

struct CollectionInfo {
  std::string name;
  int64_t song_count = 0;
};

Json to_json(const CollectionInfo& c);

// Every collection with its number of songs, by name in byte order. The caller holds the lock.
Result<std::vector<CollectionInfo>> load_collections(Db& db);

}  // namespace cantrela
