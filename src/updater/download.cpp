#include "updater/download.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "base/build_info.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "updater/disk_image.hpp"
#include "updater/verify.hpp"

namespace cantrela::updater {

ReleaseSettings release_settings() {
  ReleaseSettings s;
  s.url_prefix = release_url_prefix();
  s.public_key = update_public_key();
  return s;
}

http::Client& client() {
  static http::Client c;
  return c;
}

bool url_allowed(const ReleaseSettings& s, std::string_view url) {
  return !s.url_prefix.empty() && url.starts_with(s.url_prefix);
}

Error url_refused(std::string_view url) { return err("URL de atualizacao nao permitida: " + std::string(url)); }

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The charset parameter of a Content-Type ("" when it names none).
std::string charset_of(std::string_view type) {
  std::string lowered = lower(type);
  size_t at = lowered.find("charset=");
  if (at == std::string::npos) return "";
  std::string value = lowered.substr(at + 8);
  value = value.substr(0, value.find(';'));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return trim(value);
}

// Text of a signature body: a byte-order mark decides the encoding and is dropped; otherwise
// the charset the answer names, UTF-8 when it names none or one that is not known. Bytes that
// do not decode become U+FFFD.
std::string body_text(const std::string& body, const std::string& content_type) {
  auto from = [&](const std::string& charset, size_t skip) -> std::optional<std::string> {
    gsize written = 0;
    gchar* out = g_convert_with_fallback(body.data() + skip, static_cast<gssize>(body.size() - skip), "UTF-8",
                                         charset.c_str(), "\xEF\xBF\xBD", nullptr, &written, nullptr);
    if (!out) return std::nullopt;
    std::string text(out, written);
    g_free(out);
    return text;
  };
  auto utf8 = [](std::string_view bytes) { return to_utf8(to_u32(bytes)); };
  std::string_view all = body;
  if (all.starts_with("\xEF\xBB\xBF")) return utf8(all.substr(3));
  if (all.starts_with("\xFF\xFE")) return from("UTF-16LE", 2).value_or(utf8(all.substr(2)));
  if (all.starts_with("\xFE\xFF")) return from("UTF-16BE", 2).value_or(utf8(all.substr(2)));
  std::string charset = charset_of(content_type);
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return utf8(all);
  return from(charset, 0).value_or(utf8(all));
}

// A private folder with the image file in it, removed with what it holds unless kept.
class PrivateDownload {
 public:
  ~PrivateDownload() {
    if (keep_) return;
    if (fd_ >= 0) ::close(fd_);
    if (!file_.empty()) ::unlink(file_.c_str());
    if (!final_.empty()) ::unlink(final_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }

  // The folder (0700) and the file in it, created exclusively and never through a link.
  Status create() {
    const char* tmp = std::getenv("TMPDIR");  // read each time: tests point it elsewhere
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cantrela-update-XXXXXX";
    if (!::mkdtemp(pattern.data())) return err(os_error(errno));
    folder_ = pattern;
    std::string path = folder_ + "/" + kImageName + ".part";
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return err(os_error(errno));
    file_ = path;
    return {};
  }

  int fd() const { return fd_; }
  const std::string& file() const { return file_; }

  // Under its final name, kept.
  Result<std::string> finish() {
    std::string path = folder_ + "/" + kImageName;
    if (::rename(file_.c_str(), path.c_str()) != 0) return err(os_error(errno));
    final_ = path;
    file_.clear();
    ::close(fd_);
    fd_ = -1;
    keep_ = true;
    return path;
  }

 private:
  std::string folder_, file_, final_;
  int fd_ = -1;
  bool keep_ = false;
};

}  // namespace

Result<uint64_t> stream_to_file(http::Client& client, const ReleaseSettings& s, const std::string& url,
                                const std::function<Result<int>()>& open_file, const DownloadEvents& events) {
  uint64_t total = 0, downloaded = 0;
  int fd = -1;
  std::optional<std::string> open_error, write_error;
  // The file is made once the answer is a success, so a refused download creates nothing.
  auto opened = [&] {
    if (fd >= 0 || open_error) return;
    auto f = open_file();
    if (f) fd = *f;
    else open_error = f.error();
  };
  http::StreamSink sink;
  sink.on_start = [&](uint64_t length) {
    total = length;
    opened();
    if (events.on_start) events.on_start(total);
  };
  sink.on_chunk = [&](std::string_view chunk) {
    opened();
    if (open_error) return false;
    if (auto w = write_all(fd, chunk); !w) {
      write_error = w.error();
      return false;
    }
    downloaded += chunk.size();
    if (events.on_chunk) events.on_chunk(chunk.size(), downloaded, total);
    return true;
  };
  auto r = client.get_stream(url, {}, s.limits, sink);
  if (!r.status) return err("Erro ao iniciar download: " + r.failure.value_or(""));
  if (!http::is_success(*r.status)) return err("Download falhou: HTTP " + http::status_text(*r.status));
  opened();
  if (open_error) return err("Erro ao criar arquivo temporario: " + *open_error);
  if (write_error) return err("Erro ao escrever arquivo: " + *write_error);
  if (r.failure) return err("Erro durante download: " + *r.failure);
  return downloaded;
}

Result<std::string> fetch_signature(http::Client& client, const ReleaseSettings& s, const std::string& url) {
  if (!url_allowed(s, url)) return url_refused(url);
  auto r = client.get(url, {}, s.limits);
  if (!r.status) return err("Erro ao baixar assinatura: " + r.failure.value_or(""));
  if (!http::is_success(*r.status)) return err("Download da assinatura falhou: HTTP " + http::status_text(*r.status));
  if (r.failure) return err("Erro ao ler assinatura: " + *r.failure);
  return body_text(r.body, r.content_type);
}

Result<std::string> download_dmg(http::Client& client, const ReleaseSettings& s, const std::string& url,
                                 const std::string& signature_url,
                                 const std::function<void(uint64_t, uint64_t)>& progress) {
  if (!url_allowed(s, url)) return url_refused(url);
  PrivateDownload image;
  DownloadEvents events;
  events.on_chunk = [&](uint64_t, uint64_t downloaded, uint64_t total) {
    if (progress) progress(downloaded, total);
  };
  auto opened = [&]() -> Result<int> {
    if (auto c = image.create(); !c) return Error{c.error()};
    return image.fd();
  };
  auto got = stream_to_file(client, s, url, opened, events);
  if (!got) return Error{got.error()};

  struct stat st {};
  uint64_t size = ::fstat(image.fd(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (size < kMinimumImageSize) {
    return err("Arquivo baixado muito pequeno (" + std::to_string(size) + " bytes) — possível erro de download");
  }
  auto signature = fetch_signature(client, s, signature_url);
  if (!signature) return Error{signature.error()};
  auto bytes = read_whole_file(image.file());
  if (!bytes) return err("Erro ao ler arquivo baixado: " + bytes.error());
  if (auto v = verify_signature(*bytes, *signature, s.public_key); !v) return Error{v.error()};
  auto path = image.finish();
  if (!path) return err("Erro ao escrever arquivo: " + path.error());
  remember_verified_image(*path, *bytes);
  return to_utf8(to_u32(*path));
}

}  // namespace cantrela::updater
