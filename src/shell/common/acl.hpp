#pragma once
// Which plugin operations a page may call: the permission manifests of the shell's plugins,
// the program's capability, the table resolved from them, and the check of every call.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace cantrela {

struct Permission {
  std::vector<std::string> allow, deny;       // command names of the manifest's plugin
  std::vector<Json> scope_allow, scope_deny;  // e.g. {"path": "$HOME/**"}
  std::vector<std::string> platforms;         // empty: every platform
};

struct Manifest {
  std::map<std::string, Permission> permissions;
  std::map<std::string, std::vector<std::string>> sets;  // includes "default"
};

// Keyed by manifest name ("core:window", "fs", …).
using Manifests = std::map<std::string, Manifest>;

struct Scope {
  std::vector<Json> allow, deny;
};

// Allowed when some allow entry of the scopes matches and no deny entry does.
template <class Matches>
bool scopes_allow(const std::vector<const Scope*>& scopes, Matches matches) {
  bool allowed = false;
  for (const Scope* s : scopes) {
    for (const auto& e : s->deny)
      if (matches(e)) return false;
    for (const auto& e : s->allow)
      if (matches(e)) allowed = true;
  }
  return allowed;
}

struct Grant {
  bool local = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<int> scope;  // command scope number
};

struct AclTable {
  std::map<std::string, std::vector<Grant>> allowed;
  std::map<std::string, std::vector<Grant>> denied;
  std::map<int, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;  // by plugin name

  size_t grant_count() const;
};

// The manifests written as data (pairs of allow/deny permissions are made from each
// manifest's command list).
Result<Manifests> parse_manifests(std::string_view json_text);

// Resolves a capability for a platform ("linux", "macos", "windows").
Result<AclTable> resolve_capability(const Manifests& manifests, std::string_view capability_json,
                                    std::string_view platform);

// "plugin:window|set_focus" etc.
struct AclDecision {
  bool allowed = false;
  std::string error;                  // "Command {key} not allowed by ACL"
  std::vector<Scope> command_scopes;  // of the grants kept, in order
  Scope global_scope;                 // of the command's plugin
};

AclDecision check_acl(const AclTable& table, const std::string& key, const std::string& window_label,
                      const std::string& webview_label, bool local);

// "*" matches any run of characters in a window or web-view pattern.
bool label_matches(std::string_view pattern, std::string_view label);

// What the shell enforces: the manifests with the program's capability.
struct AclAuthority {
  Manifests manifests;
  AclTable table;
};

// Built from the data compiled into the program; fatal on malformed data.
AclAuthority build_acl_authority();

// The compiled data, for tests.
std::string_view manifests_json();
std::string_view capability_json();

}  // namespace cantrela
