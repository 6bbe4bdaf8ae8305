#include "images/leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "base/files.hpp"
#include "base/text.hpp"
#include "db/connection.hpp"
#include "images/formats.hpp"
#include "images/thumbnail_files.hpp"

namespace cantrela::images {
namespace {

// A folder opened by descriptor, so what is found in it is removed from it and from no other.
class Folder {
 public:
  Folder(int parent, const char* name) : fd_(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
  ~Folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }

  // Each entry with its own status (a link's, not what it leads to).
  void for_each_entry(const std::function<void(const std::string&, const struct stat&)>& fn) const {
    int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    DIR* d = ::fdopendir(copy);
    if (!d) {
      ::close(copy);
      return;
    }
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      if (::fstatat(fd_, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) fn(name, st);
    }
    ::closedir(d);
  }

 private:
  int fd_;
};

// "<uuid>.<ext>", as the gallery and the backgrounds name their copies.
bool stored_name(std::string_view name) {
  return name.size() > 37 && name[36] == '.' && is_uuid_text(name.substr(0, 36)) &&
         is_picture_extension(name.substr(37));
}

// "clock-bg.<ext>".
bool clock_name(std::string_view name) { return name.starts_with("clock-bg.") && is_picture_extension(name.substr(9)); }

// One sweep: the leftovers it removed, and the thumbnails the pictures it passed have today.
class Sweep {
 public:
  Sweep(std::string root, std::chrono::seconds older_than)
      : root_(std::move(root)), cutoff_(::time(nullptr) - static_cast<time_t>(older_than.count())) {}

  // Leftovers of the names `ours` tells; each picture's thumbnail is wanted.
  void pictures(const Folder& folder, const std::string& real_dir, bool (*ours)(std::string_view)) {
    if (!folder.open()) return;
    folder.for_each_entry([&](const std::string& name, const struct stat& entry) {
      if (auto target = temporary_target(name)) {
        if (ours(*target)) remove_if_old(folder, name, entry);
      } else if (is_valid_image(name)) {
        want(real_dir + "/" + name, entry);
      }
    });
  }

  // Thumbnails no picture wants, and unfinished ones.
  void thumbnails(const Folder& folder) {
    if (!folder.open()) return;
    folder.for_each_entry([&](const std::string& name, const struct stat& entry) {
      auto target = temporary_target(name);
      if (target ? is_thumbnail_name(*target) : (is_thumbnail_name(name) && !wanted_.contains(name))) {
        remove_if_old(folder, name, entry);
      }
    });
  }

  size_t removed() const { return removed_; }

 private:
  void remove_if_old(const Folder& folder, const std::string& name, const struct stat& st) {
    if (S_ISREG(st.st_mode) && st.st_mtime <= cutoff_ && ::unlinkat(folder.fd(), name.c_str(), 0) == 0) ++removed_;
  }

  // A link shows what it leads to, and shares its thumbnail.
  void want(const std::string& path, const struct stat& entry) {
    if (S_ISREG(entry.st_mode)) {
      wanted_.insert(thumbnail_name(path, entry));
      return;
    }
    struct stat st {};
    auto real = canonical_path(path);
    if (real && inside_folder(*real, root_) && ::stat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      wanted_.insert(thumbnail_name(*real, st));
    }
  }

  std::string root_;
  time_t cutoff_;
  std::set<std::string> wanted_;
  size_t removed_ = 0;
};

}  // namespace

size_t remove_stale_files(std::chrono::seconds older_than) {
  auto app = get_app_dir();
  if (!app) return 0;
  auto root = canonical_path(*app);
  if (!root) return 0;
  Folder data(AT_FDCWD, root->c_str());
  if (!data.open()) return 0;
  Sweep sweep(*root, older_than);
  sweep.pictures(data, *root, clock_name);
  sweep.pictures(Folder(data.fd(), "images"), *root + "/images", stored_name);
  sweep.pictures(Folder(data.fd(), "backgrounds"), *root + "/backgrounds", stored_name);
  sweep.thumbnails(Folder(data.fd(), "thumbnails"));
  return sweep.removed();
}

}  // namespace cantrela::images
