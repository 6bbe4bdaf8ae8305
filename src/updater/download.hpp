#pragma once
// Update downloads from the release host: the disk image that `download_dmg` verifies and
// keeps, and the streamed artefact shared with the shell's own updater.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/result.hpp"

namespace cantrela::updater {

// The release host and key a build carries, and how long a stalled transfer is waited for.
struct ReleaseSettings {
  std::string url_prefix;  // empty: every address is refused
  std::string public_key;  // base64 of the minisign public-key file
  http::StallLimits limits{.connect_timeout_s = 30, .low_speed_bytes = 1, .low_speed_time_s = 60};
  // How long a new program may take to answer `--version` (it only catches a hang).
  std::chrono::milliseconds start_timeout{10'000};
};

// The settings of this build.
ReleaseSettings release_settings();

// The module's one HTTP client, shared by every update request.
http::Client& client();

// True when `url` begins with the prefix byte for byte (never with an empty prefix).
bool url_allowed(const ReleaseSettings& s, std::string_view url);
// "URL de atualizacao nao permitida: {url}".
Error url_refused(std::string_view url);

// What a streamed download reports: the announced length (0 when none) once the answer is in,
// then each chunk's length once it is written.
struct DownloadEvents {
  std::function<void(uint64_t total)> on_start;
  std::function<void(uint64_t chunk, uint64_t downloaded, uint64_t total)> on_chunk;
};

// GETs `url` chunk by chunk into the file that `open_file` opens once the answer is a success.
// Errors carry the texts of the image download: "Erro ao iniciar download: {}", "Download
// falhou: HTTP {}", "Erro ao criar arquivo temporario: {}", "Erro ao escrever arquivo: {}",
// "Erro durante download: {}". Gives the number of bytes written.
Result<uint64_t> stream_to_file(http::Client& client, const ReleaseSettings& s, const std::string& url,
                                const std::function<Result<int>()>& open_file, const DownloadEvents& events);

// The signature file's text (decoded as UTF-8, or as the byte-order mark says).
Result<std::string> fetch_signature(http::Client& client, const ReleaseSettings& s, const std::string& url);

// Downloads the disk image into a private folder of the temporary folder, verifies it and
// gives its path ("…/chorel-update.dmg"), remembered as the one verified image. Every failure
// leaves no file behind. `progress` gets (downloaded, total) after each chunk.
Result<std::string> download_dmg(http::Client& client, const ReleaseSettings& s, const std::string& url,
                                 const std::string& signature_url,
                                 const std::function<void(uint64_t downloaded, uint64_t total)>& progress);

inline constexpr uint64_t kMinimumImageSize = 1024;
inline constexpr const char* kImageName = "chorel-update.dmg";

}  // namespace cantrela::updater
