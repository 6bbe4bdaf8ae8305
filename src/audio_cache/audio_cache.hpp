#pragma once
// The download cache of song recordings: audio_cache/ in the data folder, one file per
// recording address, named from the address alone. The folder's content is the whole cache:
// nothing about it is kept elsewhere, and nothing removes or refreshes a cached file (only
// the temporary files of downloads that never finished are cleared at start).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/result.hpp"
#include "base/task_pool.hpp"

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
// goes to a temporary file beside it, renamed into place only once it arrived whole, and only
// when it is a recording: a 200 answer whose type is audio/*, video/*,
// application/octet-stream or none (never a sign-in page or a text).
Result<std::string> download_audio(std::string_view audio_url);

// What download_audio answers without a request (the cached path, or the error of a path or
// address it refuses); nothing when the recording must be downloaded.
std::optional<Result<std::string>> answer_without_download(std::string_view audio_url);

// Recordings downloaded ahead of time wait their turn here, at most kParallelDownloads at once,
// so a long list of slow recordings never holds the workers that file reads, imports and checks
// need.
inline constexpr size_t kParallelDownloads = 3;
TaskPool& download_queue();

// The recording the operator is about to play is downloaded here instead, never behind the
// recordings asked for ahead of time.
inline constexpr size_t kPlaybackDownloads = 2;
TaskPool& playback_queue();

// What one recording may take. Below the low-speed floor (16 KB/s, far under what any recording
// plays at, for 30 s) a download is not going to be a recording in time: it ends.
struct DownloadLimits {
  http::StallLimits stall{.connect_timeout_s = 15, .low_speed_bytes = 16 * 1024, .low_speed_time_s = 30};
  uint64_t max_bytes = 200ull * 1024 * 1024;  // "Erro ao baixar áudio: arquivo grande demais"
  long max_seconds = 10 * 60;                 // the whole download, answer included
};
inline constexpr const char* kTooLarge = "Erro ao baixar áudio: arquivo grande demais";
// Past a time limit (the floor, or the whole download's) before the answer, or during its body.
inline constexpr const char* kNoAnswerInTime = "Erro ao baixar áudio: tempo limite excedido";
inline constexpr const char* kTooSlow = "Erro ao ler bytes do áudio: tempo limite excedido";

// The limits of later downloads. Only tests change them (to lower them); the program keeps the
// defaults.
void set_download_limits(const DownloadLimits& limits);

// Removes the temporary files (".part-…") of downloads that ended without finishing, left
// longer than `older_than` ago; run at start. Gives how many went.
size_t remove_stale_parts(std::chrono::seconds older_than = std::chrono::hours(1));

}  // namespace cantrela::audio_cache
