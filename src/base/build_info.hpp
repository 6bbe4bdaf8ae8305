#pragma once
#include <cstdint>
#include <optional>

namespace cantrela {

inline constexpr const char* kAppVersion = "0.3.2";
inline constexpr const char* kProductName = "Projeção Cantrela";
inline constexpr const char* kAppIdentifier = "app.cantrela.projecao";

// Build time in Unix seconds, when the build set one.
std::optional<uint64_t> build_timestamp();

// "<system>-<processor>", e.g. "linux-x86_64".
const char* platform_text();

// The updater's release manifest (empty: this build checks for nothing), the prefix every
// update download must begin with (empty: every download is refused) and the minisign public
// key (Base64 of the key file) that every update is verified against; all fixed when the
// program is built.
const char* release_manifest_url();
const char* release_url_prefix();
const char* update_public_key();

}  // namespace cantrela
