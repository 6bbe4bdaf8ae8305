/*
 * Keeps a record of the last verified image and opens that image and no other. After a download,
 * remember_verified_image stores the path and digest; mount_and_open_dmg later hashes the file
 * again and only on a match goes on through attach, parse_mount_point and open_folder. The record
 * is shared by the whole process and guarded by its mutex.
 */
#include "updater/disk_image.hpp"

#include <glib.h>
#include <sodium.h>

#include <array>
#include <mutex>

#include "base/files.hpp"
#include "base/text.hpp"

namespace cantrela::updater {
namespace {

// Path and digest change together under the mutex, so a reader never pairs one image's path with
// another's digest. An empty path means that nothing has been verified yet.
struct Verified {
  std::mutex mutex;
  std::string path;
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
};

Verified& verified() {
  static Verified v;
  return v;
}

std::array<unsigned char, crypto_generichash_BYTES> digest_of(std::string_view bytes) {
  std::array<unsigned char, crypto_generichash_BYTES> d{};
  crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                     0);
  return d;
}

}  // namespace

void remember_verified_image(const std::string& path, std::string_view bytes) {
  auto& v = verified();
  std::lock_guard lock(v.mutex);
  v.path = path;
  v.digest = digest_of(bytes);
}

bool is_verified_image(const std::string& path) {
  auto& v = verified();
  std::string known;
  std::array<unsigned char, crypto_generichash_BYTES> digest{};
  {
    // Copied out under the lock, so that reading and hashing a large file does not hold it.
    std::lock_guard lock(v.mutex);
    known = v.path;
    digest = v.digest;
  }
  if (known.empty() || path != known) return false;
  auto bytes = read_whole_file(path);
  return bytes && digest_of(*bytes) == digest;
}

Result<std::string> parse_mount_point(const ToolRun& run) {
  // A non-zero exit is let through only for an image that is already mounted; its output is then
  // parsed as usual.
  if (run.exit_code != 0) {
    std::string error = to_utf8(to_u32(run.err));
    if (error.find("is already mounted") == std::string::npos) return err("hdiutil falhou: " + error);
  }
  std::string out = to_utf8(to_u32(run.out));
  std::string_view rest = out;
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  if (out.empty()) return err("Nao foi possivel encontrar o ponto de montagem");
  size_t nl = rest.rfind('\n');
  std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Splitting at tabs alone keeps the spaces of a volume name: a last field "/Volumes/My App"
  // comes out whole.
  size_t tab = line.rfind('\t');
  std::string_view field = tab == std::string_view::npos ? line : line.substr(tab + 1);
  return trim(field);
}

Status mount_and_open_dmg(DiskImageTools& tools, const std::string& path) {
  if (!is_verified_image(path)) return err("Erro ao montar DMG: arquivo não verificado");
  auto run = tools.attach(path);
  if (!run) return err("Erro ao montar DMG: " + run.error());
  auto mount_point = parse_mount_point(*run);
  if (!mount_point) return Error{mount_point.error()};
  if (auto o = tools.open_folder(*mount_point); !o) return err("Erro ao abrir volume no Finder: " + o.error());
  return {};
}

Result<ToolRun> LinuxDiskImageTools::attach(const std::string& path) {
  // Nothing is mounted: the "volume" is the verified image's own private folder.
  gchar* folder = g_path_get_dirname(path.c_str());
  ToolRun run;
  // Shaped like the attach tool's output, so that parse_mount_point picks the folder as the last
  // tab-separated field; exit_code stays 0.
  run.out = std::string("/dev/null\tcantrela-update\t") + folder + "\n";
  g_free(folder);
  return run;
}

Status LinuxDiskImageTools::open_folder(const std::string& folder) {
  // No shell is involved, so a folder name with spaces or quotes stays one argument.
  gchar* argv[] = {const_cast<gchar*>(opener_.c_str()), const_cast<gchar*>(folder.c_str()), nullptr};
  GError* error = nullptr;
  // Not waited for; GLib reaps the child.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::string text = error ? error->message : "falha ao iniciar";
    if (error) g_error_free(error);
    return err(text);
  }
  return {};
}

}  // namespace cantrela::updater
