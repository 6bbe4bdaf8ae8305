#pragma once
// Every JSON the program writes keeps its keys in the order given (records have fixed key
// orders); everything read from outside goes through parse_strict.
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.hpp"

namespace cantrela {

using Json = nlohmann::ordered_json;

// Parses JSON text, refusing an object that names a key twice. The error is the reader's message.
Result<Json> parse_strict(std::string_view text);

}  // namespace cantrela
