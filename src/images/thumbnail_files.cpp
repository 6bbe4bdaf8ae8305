/*
 * Derives a thumbnail's location from the picture's path and status alone, so no index is kept.
 * Removal rebuilds the same name from the picture's present status, so it finds nothing once the
 * picture has changed.
 */
#include "images/thumbnail_files.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "base/files.hpp"
#include "base/text.hpp"
#include "db/connection.hpp"

namespace cantrela::images {
namespace {

uint64_t fnv1a(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  // Unsigned bytes, so a non-ASCII path hashes alike whether or not char is signed.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string thumbnail_name(const std::string& real, const struct stat& st) {
  char name[64];
  // The newlines keep the fields apart: size 12 with second 3 would otherwise read like size 1
  // with second 23.
  std::snprintf(name, sizeof name, "%016llx.jpg",
                static_cast<unsigned long long>(fnv1a(real + '\n' + std::to_string(st.st_size) + '\n' +
                                                      std::to_string(st.st_mtim.tv_sec) + '.' +
                                                      std::to_string(st.st_mtim.tv_nsec))));
  return name;
}

bool is_thumbnail_name(std::string_view name) {
  return name.size() == 20 && name.ends_with(".jpg") && is_lower_hex(name.substr(0, 16));
}

Result<std::string> thumbnails_dir(const std::string& root, bool create) {
  std::string dir = root + "/thumbnails";
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return err(os_error(ENOTDIR));
    return dir;
  }
  if (errno != ENOENT) return err(os_error(errno));
  if (create && ::mkdir(dir.c_str(), 0777) != 0) {
    if (errno != EEXIST) return err(os_error(errno));
    // Something took the name since lstat; look again for a real folder, with create off so this
    // recurses only once.
    return thumbnails_dir(root, false);
  }
  return dir;
}

bool thumbnail_made(const std::string& file) {
  struct stat st {};
  // An empty file counts as not made.
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

void remove_thumbnail_of(const std::string& path) {
  auto app = get_app_dir();
  if (!app) return;
  auto root = canonical_path(*app);
  auto real = canonical_path(path);
  struct stat st {};
  if (!root || !real || !inside_folder(*real, *root) || ::stat(real->c_str(), &st) != 0) return;
  auto dir = thumbnails_dir(*root, false);
  // A failed unlink is ignored: the picture may have no thumbnail.
  if (dir) ::unlink((*dir + "/" + thumbnail_name(*real, st)).c_str());
}

}  // namespace cantrela::images
