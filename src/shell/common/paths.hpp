#pragma once
// Path variables of the shell ($HOME, $LOCALDATA, …) and the matching of canonical paths
// against scope patterns.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/common/acl.hpp"

namespace cantrela {

struct PathVariables {
  std::string home;       // $HOME
  std::string localdata;  // $LOCALDATA: $XDG_DATA_HOME or ~/.local/share
  std::string appconfig;  // $APPCONFIG: ~/.config/<identifier>
  std::string appdata;    // $APPDATA and $APPLOCALDATA: $LOCALDATA/<identifier>
  std::string appcache;   // $APPCACHE: ~/.cache/<identifier>
  std::string applog;     // $APPLOG: $APPDATA/logs

  // Read from the environment now (HOME when set and not empty, else the account's home).
  static PathVariables from_environment();

  // The pattern with its leading variable replaced; nothing for an unknown variable.
  std::optional<std::string> expand(std::string_view pattern) const;
};

// Absolute, without "." or ".." components and without NUL: what a page may name.
bool plain_absolute_path(std::string_view path);

// The folder an expanded pattern fixes before its first wildcard, made canonical: where every
// path it matches lies.
std::optional<std::string> pattern_root(std::string_view pattern);

// `real_path` (canonical) against an expanded pattern: its fixed leading folders are made
// canonical too and compared component by component; "*" matches within one component, "**"
// any number of components, and neither matches a name that begins with ".".
bool path_matches(std::string_view pattern, const std::string& real_path);

// Allowed when some allow entry matches and no deny entry does. Entries are {"path": pattern}.
bool path_in_scopes(const std::string& real_path, const std::vector<const Scope*>& scopes, const PathVariables& vars);

}  // namespace cantrela
