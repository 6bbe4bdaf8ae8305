#pragma once
// The download cache of song recordings: audio_cache/ in the data folder, one file per
// recording address, named from the address alone. The folder's content is the whole cache:
// nothing about it is kept elsewhere, and nothing removes or refreshes a cached file.
#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/result.hpp"

namespace cantrela::audio_cache {

// Redirects a recording's address may lead through.
inline constexpr long kMaxRedirects = 10;

// "<data folder>/audio_cache", created with its parents when nothing stands there.
Result<std::string> get_audio_cache_dir();

// The cache file's name for an address: the first 16 hex digits of the address's SHA-256,
// ".", and the extension the address has when read as a path ("mp3" when it has none).
std::string cache_file_name(std::string_view audio_url);

// The cache file's path (the file need not exist); creates the folder.
Result<std::string> get_cache_path(std::string_view audio_url);

// The cache file's path when anything stands there; nullopt otherwise.
Result<std::optional<std::string>> get_cached_audio_path(std::string_view audio_url);

// The cache file's path, downloading the recording first when nothing stands there. The body
// goes to a temporary file beside it, renamed into place only once it arrived whole.
Result<std::string> download_audio(std::string_view audio_url);

// The stall limits of later downloads (tests shorten them).
void set_http_limits(const http::StallLimits& limits);

}  // namespace cantrela::audio_cache
