#pragma once
// The application definition: the constant description of the program handed to the shell
// at start (identity, the main window, page security, updater settings, the embedded files
// and the access-control authority). Nothing in it is read from a file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/host.hpp"
#include "shell/common/acl.hpp"
#include "shell/common/embedded.hpp"

namespace cantrela {

// The page policy: also in the meta tag of index.html, and sent with it as a header.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; connect-src 'self' asset:; img-src 'self' asset: blob: data:; "
    "media-src 'self' asset: blob: http: https:; style-src 'self' https://fonts.googleapis.com; "
    "font-src https://fonts.gstatic.com; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// The origin of the program's own pages.
inline constexpr const char* kAppOrigin = "app://localhost";

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
};

// "MAJOR.MINOR.PATCH[-pre][+build]", numbers without leading zeros.
Result<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct SecuritySettings {
  std::string content_security_policy;
  std::vector<std::string> asset_scope;  // path patterns the asset scheme serves
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string windows_install_mode;
};

struct AppDefinition {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowSpec> windows;  // created when the event loop starts
  SecuritySettings security;
  UpdaterSettings updater;
  EmbeddedStore assets;
  AclAuthority acl;
};

// The whole definition around the embedded files (fatal on a malformed constant).
AppDefinition build_definition(EmbeddedStore assets);

}  // namespace cantrela
