#pragma once
// Every JSON the program writes keeps its keys in the order given (records have fixed key
// orders); everything read from outside goes through parse_strict.
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cantrela {

using Json = nlohmann::ordered_json;

// Parses JSON text, refusing an object that names a key twice. The error is the reader's message.
Result<Json> parse_strict(std::string_view text);

// A key given twice inside one object: the keys that lead to that object (an array adds ""),
// and the key. The parsed value keeps only its last value.
struct RepeatedKey {
  std::vector<std::string> path;
  std::string key;
};

// Follows the events of a Json::parse callback and notes every key given twice, for a reader that
// accepts a message as a whole but refuses a repeated key inside the records it reads from it.
class RepeatedKeys {
 public:
  void see(Json::parse_event_t event, const Json& parsed);
  const std::vector<RepeatedKey>& found() const { return found_; }

 private:
  struct Open {
    bool object;
    std::set<std::string> keys;
    std::string current;
  };
  std::vector<Open> open_;
  std::vector<RepeatedKey> found_;
};

}  // namespace cantrela
