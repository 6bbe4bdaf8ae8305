#pragma once
// The online catalogue: the whole list of songs and one setlist by id, with their records.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http.hpp"
#include "base/result.hpp"

namespace cantrela::api {

struct ApiChorel {
  std::string id;
  std::optional<int64_t> number;
  std::string title;
  std::string lyrics;
  std::string collection_name;
  std::string theme_name;
  std::optional<std::string> audio_url;
  std::optional<std::vector<std::string>> subtitle;
};

struct SetlistItem {
  std::string id;
  std::string title;
};

// A response body as a list of records; the error says what broke the rules.
Result<std::vector<ApiChorel>> decode_chorels(std::string_view body);
Result<std::vector<SetlistItem>> decode_setlist(std::string_view body);

// The stall limits of every later catalogue request (tests shorten them).
void set_http_limits(const http::StallLimits& limits);
http::StallLimits http_limits();

// GET /public/chorels and /public/setlists/{id} on the configured catalogue; the errors are the
// texts the commands answer with.
Result<std::vector<ApiChorel>> fetch_chorels();
Result<std::vector<SetlistItem>> fetch_setlist(const std::string& setlist_id);

}  // namespace cantrela::api
