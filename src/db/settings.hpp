#pragma once
#include <map>
#include <string>

#include "db/connection.hpp"

namespace cantrela {

using SettingsMap = std::map<std::string, std::string>;

// The caller holds the database lock.
Status set_setting(Db& db, const std::string& key, const std::string& value);
Result<SettingsMap> get_all_settings(Db& db);

// The one boolean rule: anything but exactly "false" is true.
inline bool setting_is_true(const SettingsMap& s, const std::string& key) {
  auto it = s.find(key);
  return it == s.end() || it->second != "false";
}

}  // namespace cantrela
