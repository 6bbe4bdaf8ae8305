/*
 * Turns compile-time constants into the AppDefinition value the shell starts from.
 * build_definition runs the version constant through parse_semver and ends in fatal when that
 * fails, so a malformed constant shows at start. parse_semver works from the right: it cuts off
 * build metadata, then the pre-release, then reads three numbers from what remains.
 */
#include "shell/common/definition.hpp"

#include <charconv>

#include "base/build_info.hpp"
#include "base/panic.hpp"

namespace cantrela {
namespace {

bool parse_number(std::string_view s, uint64_t& out) {
  // "0" passes and "01" does not. from_chars reads no sign or space for an unsigned type, and a
  // value above 64 bits fails through ec.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  size_t start = 0;
  // The "<=" gives a trailing dot one more round: for "rc." start becomes 3, the size, so the part
  // is empty and the text is refused.
  while (start <= s.size()) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // "+" is cut before "-" because build metadata may hold a dash: in "1.2.3+a-b" there is no
  // pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build)) return err("invalid build metadata in version " + std::string(text));
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre_release)) return err("invalid pre-release in version " + std::string(text));
    core = core.substr(0, dash);
  }
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    size_t dot = i < 2 ? core.find('.') : core.size();
    if (dot == std::string_view::npos || !parse_number(core.substr(0, dot), *parts[i]))
      return err("invalid version " + std::string(text));
    core = i < 2 ? core.substr(dot + 1) : std::string_view{};
  }
  return v;
}

AppDefinition build_definition(EmbeddedStore assets) {
  AppDefinition d;
  d.product_name = kProductName;
  d.main_binary_name = "Projeção Cantrela.app";
  d.version = kAppVersion;
  d.identifier = kAppIdentifier;

  auto version = parse_semver(kAppVersion);
  // The next line dereferences version, which relies on fatal not returning.
  if (!version) fatal(version.error());
  d.package = PackageInfo{kProductName, *version, "you", "Projeção de louvores", "projecao-cantrela"};

  WindowSpec main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Cantrela.app";
  main.width = 1200;
  main.height = 800;
  main.center = true;
  main.maximizable = false;
  d.windows.push_back(main);

  d.security.content_security_policy = kContentSecurityPolicy;
  d.security.asset_scope = {"$HOME/.cantrela/**", "$LOCALDATA/cantrela/**"};

  // A build without a release host has no endpoint: it checks for nothing.
  if (*release_manifest_url()) d.updater.endpoints = {release_manifest_url()};
  d.updater.pubkey = update_public_key();
  d.updater.windows_install_mode = "passive";

  d.assets = assets;
  d.acl = build_acl_authority();
  return d;
}

}  // namespace cantrela
