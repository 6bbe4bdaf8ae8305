/*
 * Finds a newer release and puts it in the running program's place. check_for_release fetches the
 * manifest and parse_manifest turns it into a Release, or into an empty optional when there is
 * nothing to install, which is not an error. install_release hands that Release to install, which
 * downloads into a file beside the executable, checks it, tries it out and renames it over the old
 * program. remove_update_leftovers clears away what interrupted updates left on disk.
 */
#include "updater/release.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "updater/candidate.hpp"
#include "updater/verify.hpp"

namespace cantrela::updater {
namespace {

// ReplacementFile::open names its files with this and remove_update_leftovers finds them by it, so
// both must go on using the same text.
constexpr std::string_view kReplacementPrefix = ".projecao-cantrela-update-";

// Accepts exactly three plain decimal numbers: "1.10.0" gives {1, 10, 0}, while "1.2", "1.02.3",
// "v1.2.3" and "1.2.3-beta" give nothing.
std::optional<std::vector<uint64_t>> version_numbers(std::string_view v) {
  std::vector<uint64_t> parts;
  while (true) {
    size_t dot = v.find('.');
    std::string_view part = v.substr(0, dot);
    if (part.empty() || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // A number too large for 64 bits sets ec; trailing characters, as in "3-beta", leave end short
    // of the part's end.
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(n);
    if (dot == std::string_view::npos) break;
    // After a final dot, as in "1.2.3.", an empty rest remains, which the next turn refuses.
    v.remove_prefix(dot + 1);
  }
  if (parts.size() != 3) return std::nullopt;
  return parts;
}

// The pointer leads into `object` and is good only as long as that lives unchanged; null means the
// key is absent.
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
  // "/prog" gives "/", and "/opt/app/prog" gives "/opt/app".
  return slash == 0 ? "/" : path.substr(0, slash);
}

Status sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return err(os_error(errno));
  int rc = ::fsync(fd);
  // Saved at once, because the close below may overwrite errno.
  int e = errno;
  ::close(fd);
  if (rc != 0) return err(os_error(e));
  return {};
}

// The new program's file beside the old one, removed unless it took the old one's place.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string folder) : folder_(std::move(folder)) {}
  // Runs on every early return of install, so a refused or failed download leaves nothing beside
  // the program.
  ~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Result<int> open() {
    // Only a name already taken is worth another try; other errors, such as a read-only folder,
    // end the loop at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string path =
          folder_ + "/" + std::string(kReplacementPrefix) + std::to_string(randombytes_uniform(1u << 30));
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        // Set only once the file has been created here, so the destructor cannot unlink somebody
        // else's file of the same name.
        path_ = path;
        return fd_;
      }
      if (errno != EEXIST) return err(os_error(errno));
    }
    return err(os_error(EEXIST));
  }

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // Closed for writing, so it can be run.
  Status close() {
    int fd = fd_;
    // Forgotten before the close, so the destructor does not close the same number again, even
    // when this close fails.
    fd_ = -1;
    if (::close(fd) != 0) return err(os_error(errno));
    return {};
  }
  // To be called right after the rename: the temporary name is gone, and the destructor has
  // nothing left to remove.
  void placed() { path_.clear(); }

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

Status install(http::Client& client, const ReleaseSettings& s, const Release& release, const std::string& executable,
               const DownloadEvents& events) {
  if (!url_allowed(s, release.url)) return url_refused(release.url);
  // Needed before the random file name and the signature check; calling it again later does no
  // harm.
  if (sodium_init() < 0) return err("libsodium indisponível");
  ReplacementFile file(folder_of(executable));
  auto got = stream_to_file(
      client, s, release.url, [&] { return file.open(); }, events);
  if (!got) return Error{got.error()};
  if (file.fd() < 0) return err("Erro ao criar arquivo temporario: nada recebido");
  struct stat st {};
  // A failed fstat counts as size 0 and is refused as too small.
  if (auto size = check_download_size(::fstat(file.fd(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0); !size) {
    return size;
  }
  auto bytes = read_whole_file(file.path());
  if (!bytes) return err("Erro ao ler arquivo baixado: " + bytes.error());
  if (auto v = verify_signature(*bytes, release.signature, s.public_key); !v) return v;
  // Signed is not enough: only a program for this machine that starts and names the offered
  // version takes the old one's place. Nothing unsigned is ever run.
  if (auto elf = check_elf_header(std::string_view(*bytes).substr(0, 64)); !elf) return elf;
  // The file was created with mode 0600 and becomes executable only now, after its signature and
  // header have passed.
  if (::fchmod(file.fd(), 0755) != 0) return err(os_error(errno));
  // The contents must reach the disk before the rename, or a crash could leave the program's name
  // on an incomplete file.
  if (::fsync(file.fd()) != 0) return err(os_error(errno));
  if (auto c = file.close(); !c) return c;
  if (auto run = check_version_run(file.path(), release.version, s.start_timeout); !run) return run;
  // Both names are in the same folder, so the rename swaps the program in one step: the path leads
  // to the old file or the new one, never to a partial one.
  if (::rename(file.path().c_str(), executable.c_str()) != 0) return err(os_error(errno));
  file.placed();
  // The new program is in place: a failed folder sync only leaves the rename less durable.
  (void)sync_folder(folder_of(executable));
  return {};
}

}  // namespace

// Compares number by number, not as text: "1.10.0" is above "1.9.0" and gives 1. Nothing is
// returned when either side is not a valid version.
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
  // The same or an older version ends here, before `platforms` is looked at, so a fault in that
  // part goes unreported.
  if (*newer <= 0) return std::optional<Release>{};
  const Json* platforms = member(*json, "platforms");
  if (!platforms || !platforms->is_object()) return err("campo `platforms` ausente ou não é objeto");
  const Json* entry = member(*platforms, std::string(platform).c_str());
  // A release that was not built for this platform counts as no update, not as an error.
  if (!entry) return std::optional<Release>{};
  if (!entry->is_object()) return err("a entrada da plataforma não é objeto");
  // Gives error texts the full place of the field, such as "platforms.linux-x86_64.url".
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
  // An empty address turns the check off: no request is made and no update is reported.
  if (manifest_url.empty()) return std::optional<Release>{};
  const std::string prefix = "Erro ao verificar atualização: ";
  auto r = client.get(manifest_url, {}, s.limits);
  if (!r.status) return err(prefix + r.failure.value_or(""));
  if (!http::is_success(*r.status)) return err(prefix + "HTTP " + http::status_text(*r.status));
  // A status can arrive and the transfer still break off later; such a body may be cut short and
  // must not be parsed.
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

namespace {

// The entry is ours, and a plain file or a real folder (never a link).
bool owned(int dirfd, const char* name, bool folder) {
  struct stat st {};
  // Looked up relative to the open folder, so the answer concerns the entry just listed even if
  // the folder's path has changed meanwhile.
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) return false;
  return folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// `fn(dirfd, name)` for every entry of `dir` but "." and "..".
template <class Fn>
void each_entry(const std::string& dir, Fn&& fn) {
  DIR* d = ::opendir(dir.c_str());
  // A folder that is missing or cannot be opened is treated as empty.
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // The name belongs to readdir and may be overwritten by the next call, so `fn` must copy what
    // it keeps.
    fn(::dirfd(d), e->d_name);
  }
  ::closedir(d);
}

}  // namespace

// Must not run while an update is being downloaded, since its files carry the same names as
// leftovers. The count takes each replacement file as one and each temporary folder as one,
// whatever it held.
size_t remove_update_leftovers(const std::string& program_folder) {
  size_t removed = 0;
  each_entry(program_folder, [&](int dirfd, const char* name) {
    if (!std::string_view(name).starts_with(kReplacementPrefix) || !owned(dirfd, name, false)) return;
    if (::unlinkat(dirfd, name, 0) == 0) ++removed;
  });
  // Chosen the same way as in PrivateDownload::create, so the search covers the place where those
  // folders are made.
  const char* tmp = std::getenv("TMPDIR");
  std::string root = tmp && *tmp ? tmp : "/tmp";
  each_entry(root, [&](int dirfd, const char* name) {
    if (!std::string_view(name).starts_with("cantrela-update-") || !owned(dirfd, name, true)) return;
    std::string folder = root + "/" + name;
    // A single unfamiliar entry keeps the whole folder; files are therefore only collected during
    // the scan and deleted after it.
    bool only_ours = true;
    std::vector<std::string> files;
    each_entry(folder, [&](int fd, const char* inner) {
      std::string_view n = inner;
      if ((n == kImageName || n == std::string(kImageName) + ".part") && owned(fd, inner, false)) files.emplace_back(n);
      else only_ours = false;
    });
    if (!only_ours) return;
    for (const auto& f : files) ::unlink((folder + "/" + f).c_str());
    // rmdir refuses a folder that is not empty, so anything added since the scan survives.
    if (::rmdir(folder.c_str()) == 0) ++removed;
  });
  return removed;
}

}  // namespace cantrela::updater
