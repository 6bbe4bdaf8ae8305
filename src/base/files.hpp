#pragma once
// Files on disk, as the system's calls give them: paths resolved and compared by folder, a file
// read whole within a size limit, and files written or copied whole (under a temporary name in
// the same folder, flushed, then renamed, so a reader or the next start never finds half a
// file), with the names such a write leaves behind when the process is killed in the middle.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace cantrela {

// realpath(3): the path with every link, "." and ".." resolved; or the system's error text.
Result<std::string> canonical_path(const std::string& path);

// Whether `path` is `folder` itself or lies below it, whole components compared (both as
// canonical_path gives them).
bool inside_folder(std::string_view path, std::string_view folder);

// The file at `path`, a canonical path inside the canonical folder `root`, opened through the
// folders between them one at a time by descriptor, never through a link (`flags` for the file
// itself; O_NOFOLLOW and O_CLOEXEC are added): a folder swapped for a link after `path` was
// resolved is not followed. A descriptor, or -1 with errno.
int open_below(const std::string& root, const std::string& path, int flags);

// Why read_whole_file gave up, beside its text.
enum class ReadFault { system, not_regular, too_large };

// The whole file, or the system's text. A final link is not followed ("Too many levels of
// symbolic links"), and anything but a regular file is refused ("Is a directory", "Invalid
// argument") without waiting on it; both are `not_regular`. With `max_bytes`, a larger file is
// refused ("File too large"). With `below`, `path` is opened as open_below does: through no link
// at all (ELOOP, `not_regular`).
Result<std::string> read_whole_file(const std::string& path, std::optional<uint64_t> max_bytes = std::nullopt,
                                    ReadFault* fault = nullptr, const std::optional<std::string>& below = std::nullopt);

// Replaces `path` with `bytes`; the error is the system's text of the failed step. Without
// `exact_mode` the new file gets the usual permissions (0666 less the umask).
Status write_file_atomically(const std::string& path, std::string_view bytes,
                             std::optional<mode_t> exact_mode = std::nullopt);

// An open file, closed with its owner.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// A copy written whole under a temporary name beside its place, not in it yet: what is read
// through `fd()` is what `commit` puts in place. Dropped uncommitted, it leaves nothing.
class PendingCopy {
 public:
  PendingCopy(OwnedFd fd, std::string tmp, std::string to, mode_t mode)
      : fd_(std::move(fd)), tmp_(std::move(tmp)), to_(std::move(to)), mode_(mode) {}
  PendingCopy(PendingCopy&&) = default;
  PendingCopy& operator=(PendingCopy&&) = delete;
  ~PendingCopy();

  int fd() const { return fd_.get(); }  // open for reading too
  // Flushed, given the source's permission bits and renamed into its place; the system's text.
  Status commit();

 private:
  OwnedFd fd_;
  std::string tmp_, to_;
  mode_t mode_;
};

// The bytes of the regular file open at `in`, from its start, copied beside `to` in small pieces
// (a large file never sits in memory). With `max_bytes`, the copy stops at that many ("File too
// large"), however the file grows meanwhile. Anything but a regular file is refused ("Is a
// directory", "Invalid argument").
Result<PendingCopy> copy_beside(int in, const std::string& to, std::optional<uint64_t> max_bytes = std::nullopt);

// A copy of `from` (bytes and permission bits) at `to`, written as above. Links leading to
// `from` are followed; what they lead to must be a regular file.
Status copy_file_atomically(const std::string& from, const std::string& to,
                            std::optional<uint64_t> max_bytes = std::nullopt);

// The name a file of one of the temporary names the two above write under stands for ("a.png"
// for "a.png.tmp-0123456789abcdef": what a process killed in the middle of that write left
// behind); nothing for any other name.
std::optional<std::string_view> temporary_target(std::string_view name);

}  // namespace cantrela
