/*
 * Opens, reads, writes and copies regular files through POSIX descriptors, checking type and size
 * on the open descriptor and not on the path, so the file checked is the file used. New content
 * goes to a randomly named file beside the target, is flushed with fsync, and only then renamed
 * over the target. copy_file_atomically resolves links, has copy_beside fill a PendingCopy, and
 * lets its commit do the rename. Failures come back as the system's error text, so errno is read
 * before a cleanup call can overwrite it.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/panic.hpp"
#include "base/text.hpp"

namespace cantrela {

namespace {

// Opened without following a final link and without waiting for a FIFO's writer; only a
// regular file, and one within `max_bytes`, is opened.
Result<int> open_regular_file(const std::string& path, struct stat& st, std::optional<uint64_t> max_bytes,
                              ReadFault* fault, const std::string* below = nullptr) {
  auto fail = [&](ReadFault f, int code) {
    if (fault) *fault = f;
    return err(os_error(code));
  };
  int fd = below ? open_below(*below, path, O_RDONLY | O_NONBLOCK)
                 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    int e = errno;
    // O_NOFOLLOW makes a link in the final name fail with ELOOP, so a link counts as a wrong kind
    // of file and not as a system failure.
    return fail(e == ELOOP ? ReadFault::not_regular : ReadFault::system, e);
  }
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return fail(ReadFault::system, e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(ReadFault::not_regular, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // A file of exactly `max_bytes` passes; only a larger one is refused. The size is a snapshot, so
  // callers that read on must count the bytes themselves.
  if (max_bytes && static_cast<uint64_t>(st.st_size) > *max_bytes) {
    ::close(fd);
    return fail(ReadFault::too_large, EFBIG);
  }
  return fd;
}

// Reads until end of file and does not trust the size fstat gave, since the file may shrink or
// grow meanwhile. `mode` and `fault` may be null; `fault` is written only on failure.
Result<std::string> read_regular_file(const std::string& path, mode_t* mode, std::optional<uint64_t> max_bytes,
                                      ReadFault* fault, const std::string* below) {
  auto fail = [&](ReadFault f, int code) {
    if (fault) *fault = f;
    return err(os_error(code));
  };
  struct stat st {};
  auto opened = open_regular_file(path, st, max_bytes, fault, below);
  if (!opened) return Error{opened.error()};
  int fd = *opened;
  auto too_large = [&] {
    ::close(fd);
    return fail(ReadFault::too_large, EFBIG);
  };
  if (mode) *mode = st.st_mode;
  std::string out;
  // The size only spares reallocations; a file reporting 0 bytes is still read to its end.
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return fail(ReadFault::system, code);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // A file that grows while it is read is held to the same limit.
    if (max_bytes && out.size() > *max_bytes) return too_large();
  }
  ::close(fd);
  return out;
}

// `bytes` random bytes as lower-case hex.
std::string random_hex(size_t bytes) {
  unsigned char buf[32];
  // At most 32 bytes fit the buffer, so a larger request silently yields 64 digits.
  bytes = std::min(bytes, sizeof buf);
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = ::getrandom(buf + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal("getrandom: " + os_error(errno));
    }
    got += static_cast<size_t>(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    // The high half comes first: byte 0xa7 gives "a7", so 8 bytes make 16 digits.
    out.push_back(digits[buf[i] >> 4]);
    out.push_back(digits[buf[i] & 15]);
  }
  return out;
}

// temporary_target recognises leftovers by this mark and digit count. Changing either makes files
// left under the old form unrecognisable.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kTemporaryRandomBytes = 8;

// A new file under a random name beside `path`: never one that stands there already, nor what
// a link planted under that name leads to. Its name is left in `tmp`.
Result<int> create_temporary_beside(const std::string& path, mode_t mode, std::string& tmp) {
  // O_EXCL turns a name already taken into EEXIST, which is answered with a fresh name, 16 tries
  // in all. Any other error would hit the next name too, so it ends the loop at once.
  for (int attempt = 0;; ++attempt) {
    tmp = path + std::string(kTemporaryMark) + random_hex(kTemporaryRandomBytes);
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt == 15) return err(os_error(errno));
  }
}

}  // namespace

// The path must exist, since realpath resolves each component on disk.
Result<std::string> canonical_path(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return err(os_error(errno));
  return std::string(buf);
}

// A bare prefix is not enough: "/a/bc" starts with "/a/b", but the character after the prefix is
// "c" and not "/", so it is outside. The root folder already ends in "/", hence its own case.
bool inside_folder(std::string_view path, std::string_view folder) {
  if (!path.starts_with(folder)) return false;
  return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

// Walks down one component at a time, each opened relative to the descriptor of the folder before
// it. For root "/d" and path "/d/x/y.mp3" it opens "/d", then "x" in it, then "y.mp3" in that with
// the caller's flags.
int open_below(const std::string& root, const std::string& path, int flags) {
  if (!inside_folder(path, root)) {
    errno = EACCES;
    return -1;
  }
  OwnedFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::string_view rest = std::string_view(path).substr(root == "/" ? 0 : root.size());
  for (;;) {
    if (dir.get() < 0) return -1;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const size_t slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    if (name.empty() || name == "." || name == "..") {
      // The folder itself, or a path that is not canonical: only what lies inside is opened.
      errno = name.empty() ? EISDIR : EACCES;
      return -1;
    }
    if (slash == std::string_view::npos) return ::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    // The new folder is opened before the assignment closes its parent. If the open fails, `dir`
    // holds -1 and the check at the top of the loop returns.
    dir = OwnedFd(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    rest.remove_prefix(slash);
  }
}

// Works backwards from the end of the name. "a.png.tmp-0123456789abcdef" has 26 characters; less
// 16 digits and 5 for the mark, the target is the first 5, "a.png". A name with nothing before the
// mark is refused. The result is a view into `name`, valid only as long as its text.
std::optional<std::string_view> temporary_target(std::string_view name) {
  constexpr size_t digits = 2 * kTemporaryRandomBytes;
  if (name.size() <= kTemporaryMark.size() + digits) return std::nullopt;
  const size_t target = name.size() - digits - kTemporaryMark.size();
  std::string_view tail = name.substr(name.size() - digits);
  if (name.substr(target, kTemporaryMark.size()) != kTemporaryMark || !is_lower_hex(tail)) return std::nullopt;
  return name.substr(0, target);
}

Result<std::string> read_whole_file(const std::string& path, std::optional<uint64_t> max_bytes, ReadFault* fault,
                                    const std::optional<std::string>& below) {
  return read_regular_file(path, nullptr, max_bytes, fault, below ? &*below : nullptr);
}

// Until the rename, `path` keeps its old content, and each failure before it removes the temporary
// file. The rename replaces the directory entry, so a link standing at `path` is itself replaced,
// not written through.
Status write_file_atomically(const std::string& path, std::string_view bytes, std::optional<mode_t> exact_mode) {
  std::string tmp;
  auto created = create_temporary_beside(path, exact_mode.value_or(0666), tmp);
  if (!created) return Error{created.error()};
  int fd = *created;
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return err(os_error(e));
  };
  for (size_t off = 0; off < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    off += static_cast<size_t>(n);
  }
  // The umask trims the mode given to open: 0664 under umask 022 becomes 0644. fchmod ignores the
  // umask and restores the exact bits.
  if (exact_mode && ::fchmod(fd, *exact_mode) != 0) return fail(errno);
  // The bytes must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail(errno);
  // Some file systems report a failed write only at close. `fail` is not used here because it
  // would close the descriptor a second time.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return err(os_error(e));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return err(os_error(e));
  }
  return {};
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Closes the descriptor held so far before taking over the other one; the self check keeps a move
// onto itself from closing it.
OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

PendingCopy::~PendingCopy() {
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

// May be called once: it gives up the descriptor, so fd() is -1 afterwards. Clearing `tmp_`, on
// success as on failure, tells the destructor that nothing is left to remove.
Status PendingCopy::commit() {
  const int fd = fd_.release();
  auto fail = [&](int e) {
    ::unlink(tmp_.c_str());
    tmp_.clear();
    return err(os_error(e));
  };
  // The mask drops the file type bits: 0100644 becomes 0644.
  if (::fchmod(fd, mode_ & 07777) != 0 || ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return fail(e);
  }
  if (::close(fd) != 0 || ::rename(tmp_.c_str(), to_.c_str()) != 0) return fail(errno);
  tmp_.clear();
  return {};
}

Result<PendingCopy> copy_beside(int in, const std::string& to, std::optional<uint64_t> max_bytes) {
  struct stat st {};
  if (::fstat(in, &st) != 0) return err(os_error(errno));
  if (!S_ISREG(st.st_mode)) return err(os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  if (max_bytes && static_cast<uint64_t>(st.st_size) > *max_bytes) return err(os_error(EFBIG));
  std::string tmp;
  // The copy stays readable by its owner alone until commit gives it the source's permission bits.
  auto created = create_temporary_beside(to, 0600, tmp);
  if (!created) return Error{created.error()};
  PendingCopy copy(OwnedFd(*created), tmp, to, st.st_mode);
  // Streamed through a small buffer, read from the start whatever was read through `in` before.
  char buf[65536];
  uint64_t copied = 0;
  for (;;) {
    // pread takes its own offset and leaves the position of the caller's `in` untouched.
    ssize_t n = ::pread(in, buf, sizeof buf, static_cast<off_t>(copied));
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error(errno));
    }
    if (n == 0) break;
    copied += static_cast<uint64_t>(n);
    // A file that grows while it is copied is held to the same limit.
    if (max_bytes && copied > *max_bytes) return err(os_error(EFBIG));
    // write may take fewer bytes than offered, so the rest of the piece is offered again before
    // the next read. An error return drops `copy`, which removes the temporary file.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(copy.fd(), buf + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return err(os_error(errno));
      }
      off += w;
    }
  }
  // Rewound so that a caller reading through fd() before the commit starts at the first byte.
  if (::lseek(copy.fd(), 0, SEEK_SET) != 0) return err(os_error(errno));
  return copy;
}

Status copy_file_atomically(const std::string& from, const std::string& to, std::optional<uint64_t> max_bytes) {
  // The source may be reached through links (a picture in a linked folder, a packaged seed):
  // the file they lead to is read.
  auto real = canonical_path(from);
  if (!real) return Error{real.error()};
  struct stat st {};
  auto opened = open_regular_file(*real, st, max_bytes, nullptr);
  if (!opened) return Error{opened.error()};
  OwnedFd in(*opened);
  auto copy = copy_beside(in.get(), to, max_bytes);
  if (!copy) return Error{copy.error()};
  return copy->commit();
}

}  // namespace cantrela
