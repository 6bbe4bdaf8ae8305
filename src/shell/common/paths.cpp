/*
 * Expands the variable at the head of a scope pattern and decides whether a canonical path falls
 * under it. path_in_scopes gives scopes_allow a test that expands one entry and passes it to
 * path_matches. That function resolves the pattern's wildcard-free head on disk and matches the
 * remaining components by recursion. The path under test is not resolved here, so callers must
 * pass a canonical one.
 */
#include "shell/common/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "base/build_info.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

namespace cantrela {
namespace {

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // An unset, empty or relative value gives way to the fallback.
  return v && *v == '/' ? std::string(v) : fallback;
}

// Empty components are dropped, so "/a//b/" gives "a" and "b". The views point into path, whose
// text must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

bool has_glob(std::string_view c) { return c.find_first_of("*?[") != std::string_view::npos; }

// One component against a pattern with "*" and "?"; a leading "." must be literal.
bool component_matches(std::string_view pat, std::string_view name) {
  if (!name.empty() && name[0] == '.' && (pat.empty() || pat[0] != '.')) return false;
  return wildcard_match(pat, name, /*question_mark=*/true);
}

bool match_from(const std::vector<std::string_view>& pat, size_t pi, const std::vector<std::string_view>& path,
                size_t ni) {
  if (pi == pat.size()) return ni == path.size();
  if (pat[pi] == "**") {
    for (size_t k = ni; k <= path.size(); ++k) {
      // Stops at the first hidden name taken in, since every longer run would contain it too.
      if (k > ni && path[k - 1].starts_with('.')) break;
      if (match_from(pat, pi + 1, path, k)) return true;
    }
    return false;
  }
  return ni < path.size() && component_matches(pat[pi], path[ni]) && match_from(pat, pi + 1, path, ni + 1);
}

}  // namespace

PathVariables PathVariables::from_environment() {
  PathVariables v;
  const char* h = std::getenv("HOME");
  if (h && *h) {
    v.home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    v.home = pw->pw_dir;
  }
  while (v.home.size() > 1 && v.home.back() == '/') v.home.pop_back();
  const std::string id = kAppIdentifier;
  // The order matters: the fallbacks build on home, appdata on localdata, and applog on appdata.
  v.localdata = env_or("XDG_DATA_HOME", v.home + "/.local/share");
  v.appconfig = env_or("XDG_CONFIG_HOME", v.home + "/.config") + "/" + id;
  v.appdata = v.localdata + "/" + id;
  v.appcache = env_or("XDG_CACHE_HOME", v.home + "/.cache") + "/" + id;
  v.applog = v.appdata + "/logs";
  return v;
}

std::optional<std::string> PathVariables::expand(std::string_view pattern) const {
  if (!pattern.starts_with('$')) return std::string(pattern);
  size_t end = pattern.find('/');
  std::string_view name = pattern.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
  std::string_view rest = end == std::string_view::npos ? std::string_view{} : pattern.substr(end);
  const std::string* value = nullptr;
  if (name == "HOME") value = &home;
  else if (name == "LOCALDATA") value = &localdata;
  else if (name == "APPCONFIG") value = &appconfig;
  else if (name == "APPDATA" || name == "APPLOCALDATA") value = &appdata;
  else if (name == "APPCACHE") value = &appcache;
  else if (name == "APPLOG") value = &applog;
  // An empty value counts as unknown; otherwise "$HOME/a" would turn into "/a" at the root of the
  // file system.
  if (!value || value->empty()) return std::nullopt;
  return *value + std::string(rest);
}

bool plain_absolute_path(std::string_view path) {
  // C file calls stop at a NUL, so they would see a shorter path than the one checked.
  if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) return false;
  for (auto c : components(path))
    if (c == "." || c == "..") return false;
  return true;
}

namespace {

size_t fixed_components(const std::vector<std::string_view>& pat) {
  size_t fixed = 0;
  while (fixed < pat.size() && !has_glob(pat[fixed])) ++fixed;
  return fixed;
}

}  // namespace

std::optional<std::string> pattern_root(std::string_view pattern) {
  auto pat = components(pattern);
  const size_t fixed = fixed_components(pat);
  std::string prefix;
  for (size_t i = 0; i < fixed; ++i) prefix += "/" + std::string(pat[i]);
  if (prefix.empty()) prefix = "/";
  auto root = canonical_path(prefix);
  if (!root) return std::nullopt;
  return *root;
}

bool path_matches(std::string_view pattern, const std::string& real_path) {
  auto pat = components(pattern);
  const size_t fixed = fixed_components(pat);
  auto root = pattern_root(pattern);
  if (!root) return false;
  auto root_parts = components(*root);
  auto path_parts = components(real_path);
  // Keeps the loop below from reading past the end of path_parts.
  if (path_parts.size() < root_parts.size()) return false;
  // Whole components are compared, so "/data" does not take in "/database".
  for (size_t i = 0; i < root_parts.size(); ++i)
    if (root_parts[i] != path_parts[i]) return false;
  std::vector<std::string_view> rest_pat(pat.begin() + static_cast<long>(fixed), pat.end());
  // Starts after the resolved root, not after the fixed count, because links can change the depth:
  // if "/data" leads to "/mnt/d", one fixed component becomes two.
  return match_from(rest_pat, 0, path_parts, root_parts.size());
}

bool path_in_scopes(const std::string& real_path, const std::vector<const Scope*>& scopes, const PathVariables& vars) {
  auto matches = [&](const Json& entry) {
    // An entry without a text path matches nothing, and neither does one whose variable is
    // unknown.
    if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string()) return false;
    auto expanded = vars.expand(entry["path"].get<std::string>());
    return expanded && path_matches(*expanded, real_path);
  };
  return scopes_allow(scopes, matches);
}

}  // namespace cantrela
