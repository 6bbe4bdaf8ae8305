#include "audio_cache/audio_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "base/text.hpp"
#include "db/connection.hpp"

namespace cantrela::audio_cache {
namespace {

std::mutex g_limits_mutex;
DownloadLimits g_limits;

DownloadLimits limits() {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  return g_limits;
}

// The media type of a Content-Type, lower-cased, without its parameters.
std::string media_type(std::string_view content_type) {
  return lower(trim(content_type.substr(0, content_type.find(';'))));
}

// What a recording may be answered as; none at all is taken on trust.
bool recording_type(std::string_view type) {
  return type.empty() || type.starts_with("audio/") || type.starts_with("video/") || type == "application/octet-stream";
}

http::Client& client() {
  static http::Client* c = new http::Client();
  return *c;
}

bool has_status(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The extension of the whole address read as a path: after the last "." of the last
// component (a trailing "/" passed over), unless that dot opens the component; cut at "?".
std::string extension(std::string_view url) {
  std::string_view rest = url;
  while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
  size_t slash = rest.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return "mp3";
  std::string_view ext = name.substr(dot + 1);
  return std::string(ext.substr(0, ext.find('?')));
}

// The body of one download, written as it arrives into a temporary file beside the cache file.
class PartFile {
 public:
  explicit PartFile(std::string path) : path_(std::move(path)) {}
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_) ::unlink(path_.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  void open() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) errno_ = errno;
    created_ = fd_ >= 0;
  }

  bool write(std::string_view chunk) {
    if (fd_ < 0) return false;
    while (!chunk.empty()) {
      ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        errno_ = errno;
        return false;
      }
      chunk.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Flushed, closed and renamed to `dest`; afterwards nothing is left to remove.
  Status finish(const std::string& dest) {
    if (fd_ < 0) return err(os_error(errno_ ? errno_ : EBADF));
    if (::fsync(fd_) != 0) return err(os_error(errno));
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return err(os_error(errno));
    if (::rename(path_.c_str(), dest.c_str()) != 0) return err(os_error(errno));
    created_ = false;
    return {};
  }

  // The system error of a failed open or write (0 when none failed).
  int failed_errno() const { return errno_; }

 private:
  std::string path_;
  int fd_ = -1;
  int errno_ = 0;
  bool created_ = false;
};

}  // namespace

Result<std::string> get_audio_cache_dir() {
  auto app = get_app_dir();
  if (!app) return Error{app.error()};
  std::string dir = *app + "/audio_cache";
  // Whatever already stands there is used.
  if (!has_status(dir)) {
    if (auto s = make_dirs(dir); !s) return s.error("Erro ao criar diretório de cache de áudio: ");
  }
  return dir;
}

std::string cache_file_name(std::string_view audio_url) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(audio_url.data()), audio_url.size());
  char hex[17];
  sodium_bin2hex(hex, sizeof hex, digest, 8);
  return std::string(hex) + "." + extension(audio_url);
}

Result<std::string> get_cache_path(std::string_view audio_url) {
  auto dir = get_audio_cache_dir();
  if (!dir) return Error{dir.error()};
  return *dir + "/" + cache_file_name(audio_url);
}

Result<std::optional<std::string>> get_cached_audio_path(std::string_view audio_url) {
  auto path = get_cache_path(audio_url);
  if (!path) return Error{path.error()};
  if (!has_status(*path)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*path));
}

std::optional<Result<std::string>> answer_without_download(std::string_view audio_url) {
  auto path = get_cache_path(audio_url);
  if (!path) return Result<std::string>(Error{path.error()});
  if (has_status(*path)) return Result<std::string>(std::move(*path));
  // The client would stop reading the address at a NUL and fetch another recording.
  if (audio_url.find('\0') != std::string_view::npos) {
    return Result<std::string>(err("Erro ao baixar áudio: endereço com caractere nulo"));
  }
  return std::nullopt;
}

Result<std::string> download_audio(std::string_view audio_url) {
  if (auto answer = answer_without_download(audio_url)) return std::move(*answer);
  auto path = get_cache_path(audio_url);
  if (!path) return Error{path.error()};
  if (auto dir = get_audio_cache_dir(); !dir) return Error{dir.error()};

  const DownloadLimits l = limits();
  http::StallLimits stall = l.stall;
  stall.total_timeout_s = l.max_seconds;
  PartFile part(*path + ".part-" + new_uuid_v4());
  // Only a whole recording is kept: a 200 answer (no range was asked, so 206 is a stranger's
  // answer, 204 an empty one) of a recording's type (not a captive portal's sign-in page, nor a
  // text).
  std::optional<std::string> refused;
  bool too_large = false;
  uint64_t received = 0;
  http::StreamSink sink;
  sink.accept = [&](long status, int64_t length, std::string_view type) {
    std::string media = media_type(type);
    if (status != 200) refused = "Download retornou status " + http::status_text(status);
    else if (!recording_type(media)) refused = "Erro ao baixar áudio: a resposta não é um áudio (" + media + ")";
    else if (length > 0 && static_cast<uint64_t>(length) > l.max_bytes) too_large = true;
    return !refused && !too_large;
  };
  sink.on_start = [&](uint64_t) { part.open(); };
  sink.on_chunk = [&](std::string_view chunk) {
    if (received + chunk.size() > l.max_bytes) {
      too_large = true;
      return false;
    }
    received += chunk.size();
    return part.write(chunk);
  };
  // No header: nothing of the catalogue's goes to the recording's host, or where it redirects.
  http::Response r = client().get_stream(std::string(audio_url), {}, stall, sink, kMaxRedirects);

  if (!r.status)
    return err(r.timed_out ? std::string(kNoAnswerInTime) : "Erro ao baixar áudio: " + r.failure.value_or(""));
  if (!http::is_success(*r.status)) return err("Download retornou status " + http::status_text(*r.status));
  if (refused) return err(*refused);
  if (too_large) return err(kTooLarge);
  if (part.failed_errno() != 0) return err("Erro ao salvar áudio em cache: " + os_error(part.failed_errno()));
  if (r.failure) return err(r.timed_out ? std::string(kTooSlow) : "Erro ao ler bytes do áudio: " + *r.failure);
  if (received == 0) return err("Erro ao baixar áudio: resposta vazia");
  if (auto s = part.finish(*path); !s) return s.error("Erro ao salvar áudio em cache: ");
  return path;
}

// Both live as long as the process: a download under way at exit is simply cut off.
TaskPool& download_queue() {
  static TaskPool* queue = new TaskPool(kParallelDownloads);
  return *queue;
}

TaskPool& playback_queue() {
  static TaskPool* queue = new TaskPool(kPlaybackDownloads);
  return *queue;
}

size_t remove_stale_parts(std::chrono::seconds older_than) {
  auto app = get_app_dir();
  if (!app) return 0;
  std::string dir = *app + "/audio_cache";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  size_t removed = 0;
  const time_t cutoff = ::time(nullptr) - static_cast<time_t>(older_than.count());
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.find(".part-") == std::string_view::npos) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_mtime > cutoff) continue;  // perhaps a download still under way
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

void set_download_limits(const DownloadLimits& l) {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  g_limits = l;
}

}  // namespace cantrela::audio_cache
