#pragma once
// The catalogue merge: links, refreshes, adds, adopts and removes songs in one transaction.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/catalogue.hpp"
#include "base/json.hpp"
#include "db/connection.hpp"

namespace cantrela::sync {

struct SyncResult {
  uint64_t updated = 0;
  uint64_t added = 0;
  uint64_t removed = 0;
};

Json to_json(const SyncResult& r);

// Seconds spent in each phase of one merge (for the benchmarks).
struct PhaseTimes {
  double begin = 0, first_match = 0, links = 0, main_pass = 0, removals = 0, commit = 0;
};

// The caller holds the database lock. On failure nothing of the merge remains.
Result<SyncResult> sync_songs(Db& db, std::vector<api::ApiChorel> records, PhaseTimes* times = nullptr);

// The local collection of a catalogue collection name (exact comparison).
std::string map_collection_name(const std::string& catalogue_name);

// Jaccard index of the two texts' sets of lower-cased words.
double content_similarity(std::string_view a, std::string_view b);

}  // namespace cantrela::sync
