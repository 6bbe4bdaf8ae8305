/*
 * Turns permission manifests and a capability, both JSON, into a lookup table and answers calls
 * from it. Parsing yields named permissions and sets for each manifest; resolving expands the
 * capability's references into permissions and files their commands under keys such as
 * "plugin:window|show". Scopes end up either numbered and tied to grants or merged for a whole
 * plugin. A check only reads the finished table, denials before grants. Malformed data is thrown
 * internally and returned as an error result, which build_acl_authority makes fatal.
 */
#include "shell/common/acl.hpp"

#include <algorithm>
#include <stdexcept>

#include "base/panic.hpp"
#include "base/text.hpp"

namespace cantrela {
namespace {

// Permission ids are spelled with hyphens while command names keep their underscores: "set_focus"
// gives "set-focus".
std::string hyphens(std::string s) {
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

// A missing key gives an empty list. An entry that is not a string throws, which the callers' try
// blocks turn into an error result.
std::vector<std::string> strings(const Json& j, const char* key) {
  std::vector<std::string> out;
  if (auto it = j.find(key); it != j.end())
    for (const auto& v : *it) out.push_back(v.get<std::string>());
  return out;
}

std::vector<Json> values(const Json& j, const char* key) {
  std::vector<Json> out;
  if (auto it = j.find(key); it != j.end())
    for (const auto& v : *it) out.push_back(v);
  return out;
}

// "core:window:default" → ("core:window", "default"); a bare id belongs to `current`.
std::pair<std::string, std::string> split_ref(const std::string& ref, const std::string& current) {
  // The split is at the last colon because manifest names may contain one themselves.
  auto colon = ref.rfind(':');
  if (colon == std::string::npos) return {current, ref};
  return {ref.substr(0, colon), ref.substr(colon + 1)};
}

// Table keys and global scopes use the short name: "core:window" becomes "window", while "fs"
// stays as it is.
std::string plugin_of(const std::string& manifest) {
  return manifest.starts_with("core:") ? manifest.substr(5) : manifest;
}

struct Resolver {
  // Held by reference, and expand hands out pointers into it, so the manifests must outlive the
  // resolver and stay unchanged meanwhile.
  const Manifests& manifests;
  std::string platform;
  AclTable table;
  int next_scope = 1;

  // Every permission a reference stands for, sets expanded in member order.
  void expand(const std::string& manifest, const std::string& id,
              std::vector<std::pair<std::string, const Permission*>>& out, int depth = 0) {
    // Sets may refer to each other, so this limit also ends a cycle. The capability's own
    // reference has depth 0, and depth 16 is the last one accepted.
    if (depth > 16) throw std::runtime_error("permission sets nest too deep at " + manifest + ":" + id);
    auto m = manifests.find(manifest);
    if (m == manifests.end()) throw std::runtime_error("unknown manifest " + manifest);
    // A permission wins over a set with the same id.
    if (auto p = m->second.permissions.find(id); p != m->second.permissions.end()) {
      out.emplace_back(manifest, &p->second);
      return;
    }
    auto s = m->second.sets.find(id);
    if (s == m->second.sets.end()) throw std::runtime_error("unknown permission " + manifest + ":" + id);
    for (const auto& member : s->second) {
      // A bare member id is looked up in the manifest of the set that lists it. Permissions
      // reached through two sets are emitted twice.
      auto [mm, mid] = split_ref(member, manifest);
      expand(mm, mid, out, depth + 1);
    }
  }

  // Files one permission in the table. One meant for other platforms is skipped without an error;
  // `extra` holds the scope entries written beside the reference in the capability, or is null.
  void add(const std::string& manifest, const Permission& p, const Grant& base, const Scope* extra) {
    if (!p.platforms.empty() && std::find(p.platforms.begin(), p.platforms.end(), platform) == p.platforms.end())
      return;
    std::string plugin = plugin_of(manifest);
    Scope scope{p.scope_allow, p.scope_deny};
    if (extra) {
      scope.allow.insert(scope.allow.end(), extra->allow.begin(), extra->allow.end());
      scope.deny.insert(scope.deny.end(), extra->deny.begin(), extra->deny.end());
    }
    bool has_scope = !scope.allow.empty() || !scope.deny.empty();
    // A permission that names no command has no grant to carry its scope, so its entries join
    // those of the whole plugin and apply to each of its allowed commands.
    if (p.allow.empty() && p.deny.empty()) {
      if (has_scope) {
        Scope& g = table.global_scopes[plugin];
        g.allow.insert(g.allow.end(), scope.allow.begin(), scope.allow.end());
        g.deny.insert(g.deny.end(), scope.deny.begin(), scope.deny.end());
      }
      return;
    }
    Grant grant = base;
    if (has_scope) {
      // One number serves all commands of this permission: if it allows two commands under scope
      // 3, both grants carry 3 and the entries are stored once.
      grant.scope = next_scope++;
      table.command_scopes[*grant.scope] = scope;
    }
    for (const auto& c : p.allow) table.allowed["plugin:" + plugin + "|" + c].push_back(grant);
    for (const auto& c : p.deny) table.denied["plugin:" + plugin + "|" + c].push_back(grant);
  }
};

}  // namespace

// Counts allowed grants only, so a command granted by two permissions counts twice.
size_t AclTable::grant_count() const {
  size_t n = 0;
  for (const auto& [k, v] : allowed) n += v.size();
  return n;
}

Result<Manifests> parse_manifests(std::string_view json_text) {
  auto parsed = parse_strict(json_text);
  if (!parsed) return Error{parsed.error()};
  try {
    Manifests out;
    for (const auto& [name, j] : parsed->items()) {
      Manifest m;
      for (const auto& c : strings(j, "commands")) {
        // The command "set_focus" yields "allow-set-focus" and "deny-set-focus", whose lists keep
        // the original spelling.
        m.permissions["allow-" + hyphens(c)].allow = {c};
        m.permissions["deny-" + hyphens(c)].deny = {c};
      }
      if (auto it = j.find("permissions"); it != j.end()) {
        for (const auto& [id, pj] : it->items()) {
          Permission p;
          p.allow = strings(pj, "allow");
          p.deny = strings(pj, "deny");
          p.scope_allow = values(pj, "scope_allow");
          p.scope_deny = values(pj, "scope_deny");
          p.platforms = strings(pj, "platforms");
          // Stored after the generated pairs, so a written permission replaces a generated one
          // with the same id.
          m.permissions[id] = std::move(p);
        }
      }
      // Scope-only permissions per folder family: "-index" (the folders), "" (and their
      // children), "-recursive" (and everything below).
      if (auto it = j.find("scope_families"); it != j.end()) {
        for (const auto& [family, folders] : it->items()) {
          Permission index, flat, recursive;
          for (const auto& f : folders) {
            std::string folder = f.get<std::string>();
            index.scope_allow.push_back(Json{{"path", folder}});
            flat.scope_allow.push_back(Json{{"path", folder}});
            flat.scope_allow.push_back(Json{{"path", folder + "/*"}});
            recursive.scope_allow.push_back(Json{{"path", folder}});
            recursive.scope_allow.push_back(Json{{"path", folder + "/**"}});
          }
          m.permissions["scope-" + family + "-index"] = std::move(index);
          m.permissions["scope-" + family] = std::move(flat);
          m.permissions["scope-" + family + "-recursive"] = std::move(recursive);
        }
      }
      if (auto it = j.find("sets"); it != j.end())
        for (const auto& [id, members] : it->items()) m.sets[id] = strings(*it, id.c_str());
      // Comes after the sets, so a top-level "default" replaces one listed among them.
      if (j.contains("default")) m.sets["default"] = strings(j, "default");
      out[name] = std::move(m);
    }
    return out;
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

Result<AclTable> resolve_capability(const Manifests& manifests, std::string_view capability_json,
                                    std::string_view platform) {
  auto parsed = parse_strict(capability_json);
  if (!parsed) return Error{parsed.error()};
  try {
    const Json& cap = *parsed;
    Resolver r{manifests, std::string(platform), {}, 1};
    Grant base;
    base.local = cap.value("local", true);
    base.windows = strings(cap, "windows");
    base.webviews = strings(cap, "webviews");
    for (const auto& item : cap.at("permissions")) {
      std::string ref;
      std::optional<Scope> extra;
      if (item.is_string()) {
        ref = item.get<std::string>();
      } else {
        ref = item.at("identifier").get<std::string>();
        extra = Scope{values(item, "allow"), values(item, "deny")};
      }
      // The empty current manifest exposes a bare id, which has nothing to belong to at this level
      // and is rejected next.
      auto [manifest, id] = split_ref(ref, "");
      if (manifest.empty()) throw std::runtime_error("permission without manifest: " + ref);
      std::vector<std::pair<std::string, const Permission*>> perms;
      r.expand(manifest, id, perms);
      // The extra scope applies to each permission the reference expands to, not just the first.
      for (const auto& [m, p] : perms) r.add(m, *p, base, extra ? &*extra : nullptr);
    }
    return std::move(r.table);
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

bool label_matches(std::string_view pattern, std::string_view label) { return wildcard_match(pattern, label); }

// The key must begin with "plugin:", because the plugin name is cut out by position further down.
AclDecision check_acl(const AclTable& table, const std::string& key, const std::string& window_label,
                      const std::string& webview_label, bool local) {
  AclDecision d;
  auto refuse = [&] {
    d.allowed = false;
    d.error = "Command " + key + " not allowed by ACL";
    d.command_scopes.clear();
    return d;
  };
  // A grant needs the same `local` value and one matching pattern, web view or window. One with
  // neither kind of pattern matches nothing.
  auto matches = [&](const Grant& g) {
    if (g.local != local) return false;
    for (const auto& w : g.webviews)
      if (label_matches(w, webview_label)) return true;
    for (const auto& w : g.windows)
      if (label_matches(w, window_label)) return true;
    return false;
  };
  // A matching denial refuses the call whatever the grants say, and its scope is not consulted.
  if (auto it = table.denied.find(key); it != table.denied.end()) {
    for (const auto& g : it->second)
      if (matches(g)) return refuse();
  }
  auto it = table.allowed.find(key);
  if (it == table.allowed.end()) return refuse();
  bool kept = false;
  for (const auto& g : it->second) {
    if (!matches(g)) continue;
    kept = true;
    // A grant without a scope still permits the call but adds nothing to the list, so the list can
    // be empty on an allowed call.
    if (g.scope) d.command_scopes.push_back(table.command_scopes.at(*g.scope));
  }
  if (!kept) return refuse();
  d.allowed = true;
  // In "plugin:window|show" the bar is at 13, so 13 - 7 = 6 characters from position 7 give
  // "window".
  std::string plugin = key.substr(7, key.find('|') - 7);
  if (auto g = table.global_scopes.find(plugin); g != table.global_scopes.end()) d.global_scope = g->second;
  return d;
}

AclAuthority build_acl_authority() {
  auto manifests = parse_manifests(manifests_json());
  if (!manifests) fatal("malformed permission manifests: " + manifests.error());
  auto table = resolve_capability(*manifests, capability_json(), "linux");
  if (!table) fatal("malformed capability: " + table.error());
  // The table holds copies rather than pointers into the manifests, so both can be moved out.
  return AclAuthority{std::move(*manifests), std::move(*table)};
}

}  // namespace cantrela
