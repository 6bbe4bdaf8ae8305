#include "updater/release.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "updater/verify.hpp"

namespace cantrela::updater {
namespace {

std::optional<std::vector<uint64_t>> version_numbers(std::string_view v) {
  std::vector<uint64_t> parts;
  while (true) {
    size_t dot = v.find('.');
    std::string_view part = v.substr(0, dot);
    if (part.empty() || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(n);
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  if (parts.size() != 3) return std::nullopt;
  return parts;
}

const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Result<std::string> text_member(const Json& object, const char* key, const std::string& where) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) return err("campo `" + where + key + "` ausente ou não é texto");
  return v->get<std::string>();
}

// The folder part of a path ("." when it has none).
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Status sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return err(os_error(errno));
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (rc != 0) return err(os_error(e));
  return {};
}

// The new program's file beside the old one, removed unless it took the old one's place.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string folder) : folder_(std::move(folder)) {}
  ~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Result<int> open() {
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string path = folder_ + "/.projecao-cantrela-update-" + std::to_string(randombytes_uniform(1u << 30));
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        path_ = path;
        return fd_;
      }
      if (errno != EEXIST) return err(os_error(errno));
    }
    return err(os_error(EEXIST));
  }

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  void placed() { path_.clear(); }

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

Status install(http::Client& client, const ReleaseSettings& s, const Release& release, const std::string& executable,
               const DownloadEvents& events) {
  if (!url_allowed(s, release.url)) return url_refused(release.url);
  if (sodium_init() < 0) return err("libsodium indisponível");
  ReplacementFile file(folder_of(executable));
  auto got = stream_to_file(client, s, release.url, [&] { return file.open(); }, events);
  if (!got) return Error{got.error()};
  if (file.fd() < 0) return err("Erro ao criar arquivo temporario: nada recebido");
  auto bytes = read_whole_file(file.path());
  if (!bytes) return err("Erro ao ler arquivo baixado: " + bytes.error());
  if (auto v = verify_signature(*bytes, release.signature, s.public_key); !v) return v;
  if (::fchmod(file.fd(), 0755) != 0) return err(os_error(errno));
  if (::fsync(file.fd()) != 0) return err(os_error(errno));
  if (::rename(file.path().c_str(), executable.c_str()) != 0) return err(os_error(errno));
  file.placed();
  // The new program is in place: a failed folder sync only leaves the rename less durable.
  (void)sync_folder(folder_of(executable));
  return {};
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = version_numbers(a), y = version_numbers(b);
  if (!x || !y) return std::nullopt;
  if (*x == *y) return 0;
  return *x < *y ? -1 : 1;
}

Result<std::optional<Release>> parse_manifest(std::string_view text, std::string_view current,
                                             std::string_view platform) {
  auto json = parse_strict(text);
  if (!json) return Error{json.error()};
  if (!json->is_object()) return err("o manifesto não é um objeto");
  auto version = text_member(*json, "version", "");
  if (!version) return Error{version.error()};
  auto newer = compare_versions(*version, current);
  if (!newer) return err("versão inválida: " + clip_chars(*version));
  if (*newer <= 0) return std::optional<Release>{};
  const Json* platforms = member(*json, "platforms");
  if (!platforms || !platforms->is_object()) return err("campo `platforms` ausente ou não é objeto");
  const Json* entry = member(*platforms, std::string(platform).c_str());
  if (!entry) return std::optional<Release>{};
  if (!entry->is_object()) return err("a entrada da plataforma não é objeto");
  std::string where = "platforms." + std::string(platform) + ".";
  auto url = text_member(*entry, "url", where);
  if (!url) return Error{url.error()};
  auto signature = text_member(*entry, "signature", where);
  if (!signature) return Error{signature.error()};
  return std::optional<Release>{Release{*version, *url, *signature}};
}

Result<std::optional<Release>> check_for_release(http::Client& client, const ReleaseSettings& s,
                                                const std::string& manifest_url, std::string_view current,
                                                std::string_view platform) {
  if (manifest_url.empty()) return std::optional<Release>{};
  const std::string prefix = "Erro ao verificar atualização: ";
  auto r = client.get(manifest_url, {}, s.limits);
  if (!r.status) return err(prefix + r.failure.value_or(""));
  if (!http::is_success(*r.status)) return err(prefix + "HTTP " + http::status_text(*r.status));
  if (r.failure) return err(prefix + *r.failure);
  auto release = parse_manifest(r.body, current, platform);
  if (!release) return err(prefix + release.error());
  return release;
}

Status install_release(http::Client& client, const ReleaseSettings& s, const Release& release,
                       const std::string& executable, const DownloadEvents& events) {
  if (auto done = install(client, s, release, executable, events); !done) {
    return err("Erro ao substituir executável: " + done.error());
  }
  return {};
}

}  // namespace cantrela::updater
