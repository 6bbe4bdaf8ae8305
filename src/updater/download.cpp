#include "updater/download.hpp"

#include <curl/curl.h>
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

namespace {

// An address as libcurl reads it: parsed with its path left as written, and the whole
// address once libcurl has normalised it (the one it would fetch).
struct ParsedUrl {
  std::string scheme, host, port, path, normalised;
};

class CurlUrl {
 public:
  CurlUrl() : h_(curl_url()) {}
  ~CurlUrl() {
    if (h_) curl_url_cleanup(h_);
  }
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;
  bool set(const std::string& url, unsigned flags) {
    return h_ && curl_url_set(h_, CURLUPART_URL, url.c_str(), flags) == CURLUE_OK;
  }
  // The part's text; nothing when the address has none.
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* text = nullptr;
    if (curl_url_get(h_, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
  }

 private:
  CURLU* h_;
};

// `%XX` sequences decoded (others kept as they are).
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) && g_ascii_isxdigit(text[i + 2])) {
      out.push_back(static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 + g_ascii_xdigit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// A path any segment of which is "." or "..", written plainly or percent-encoded, or hides a
// separator behind an encoding: a server may climb out of the folder with it.
bool climbs(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string segment = percent_decoded(path.substr(start, end - start));
    if (segment == "." || segment == ".." || segment.find_first_of("/\\") != std::string::npos) return true;
    start = end + 1;
  }
  return false;
}

// Nothing when libcurl does not read the text as an http(s) address, or when it holds a NUL,
// user information or a climbing path.
std::optional<ParsedUrl> parse_release_url(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string url(text);
  CurlUrl as_is, normalised;
  if (!as_is.set(url, CURLU_PATH_AS_IS) || !normalised.set(url, 0)) return std::nullopt;
  if (as_is.get(CURLUPART_USER) || as_is.get(CURLUPART_PASSWORD) || as_is.get(CURLUPART_OPTIONS)) return std::nullopt;
  ParsedUrl p;
  auto scheme = as_is.get(CURLUPART_SCHEME);
  auto host = as_is.get(CURLUPART_HOST);
  auto port = as_is.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = as_is.get(CURLUPART_PATH);
  auto whole = normalised.get(CURLUPART_URL);
  if (!scheme || !host || !port || !path || !whole) return std::nullopt;
  p.scheme = lower(*scheme);
  if (p.scheme != "http" && p.scheme != "https") return std::nullopt;
  p.host = lower(*host);
  p.port = *port;
  p.path = *path;
  p.normalised = *whole;
  if (climbs(p.path)) return std::nullopt;
  return p;
}

}  // namespace

bool url_allowed(const ReleaseSettings& s, std::string_view url) {
  // The prefix, byte for byte, as written ...
  if (s.url_prefix.empty() || !url.starts_with(s.url_prefix)) return false;
  // ... and as libcurl reads both: the same scheme, host and port, and a path inside the
  // release folder, also once libcurl has normalised the address it will fetch.
  auto prefix = parse_release_url(s.url_prefix);
  auto parsed = parse_release_url(url);
  if (!prefix || !parsed) return false;
  return parsed->scheme == prefix->scheme && parsed->host == prefix->host && parsed->port == prefix->port &&
         parsed->path.starts_with(prefix->path) && parsed->normalised.starts_with(prefix->normalised);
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
  // Read up to the cap and no further: a huge body is refused as soon as it shows.
  std::string body;
  bool too_large = false;
  http::StreamSink sink;
  sink.accept = [&](long, int64_t length, std::string_view) {
    too_large = length > static_cast<int64_t>(kMaxSignatureBytes);
    return !too_large;
  };
  sink.on_chunk = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > kMaxSignatureBytes) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  auto r = client.get_stream(url, {}, s.limits, sink);
  if (!r.status) return err("Erro ao baixar assinatura: " + r.failure.value_or(""));
  if (!http::is_success(*r.status)) return err("Download da assinatura falhou: HTTP " + http::status_text(*r.status));
  if (too_large) return err(std::string("Erro ao ler assinatura: ") + kSignatureTooLarge);
  if (r.failure) return err("Erro ao ler assinatura: " + *r.failure);
  return body_text(body, r.content_type);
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
