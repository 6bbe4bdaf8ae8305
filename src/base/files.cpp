#include "base/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>

#include "base/text.hpp"

namespace cantrela {

namespace {

// Opened without following a final link and without waiting for a FIFO's writer; only a
// regular file, and one within `max_bytes`, is opened.
Result<int> open_regular_file(const std::string& path, struct stat& st, std::optional<uint64_t> max_bytes,
                              ReadFault* fault) {
  auto fail = [&](ReadFault f, int code) {
    if (fault) *fault = f;
    return err(os_error(code));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    int e = errno;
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
  if (max_bytes && static_cast<uint64_t>(st.st_size) > *max_bytes) {
    ::close(fd);
    return fail(ReadFault::too_large, EFBIG);
  }
  return fd;
}

Result<std::string> read_regular_file(const std::string& path, mode_t* mode, std::optional<uint64_t> max_bytes,
                                      ReadFault* fault) {
  auto fail = [&](ReadFault f, int code) {
    if (fault) *fault = f;
    return err(os_error(code));
  };
  struct stat st {};
  auto opened = open_regular_file(path, st, max_bytes, fault);
  if (!opened) return Error{opened.error()};
  int fd = *opened;
  auto too_large = [&] {
    ::close(fd);
    return fail(ReadFault::too_large, EFBIG);
  };
  if (mode) *mode = st.st_mode;
  std::string out;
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

}  // namespace

Result<std::string> read_whole_file(const std::string& path, std::optional<uint64_t> max_bytes, ReadFault* fault) {
  return read_regular_file(path, nullptr, max_bytes, fault);
}

Status write_file_atomically(const std::string& path, std::string_view bytes, std::optional<mode_t> exact_mode) {
  // Unique per process and thread, so two writers never share one temporary file.
  std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" +
                    std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, exact_mode.value_or(0666));
  if (fd < 0) return err(os_error(errno));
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
  if (exact_mode && ::fchmod(fd, *exact_mode) != 0) return fail(errno);
  if (::fsync(fd) != 0) return fail(errno);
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

Status copy_file_atomically(const std::string& from, const std::string& to, std::optional<uint64_t> max_bytes) {
  // The source may be reached through links (a picture in a linked folder, a packaged seed):
  // the file they lead to is read.
  char real[PATH_MAX];
  if (!::realpath(from.c_str(), real)) return err(os_error(errno));
  struct stat st {};
  auto opened = open_regular_file(real, st, max_bytes, nullptr);
  if (!opened) return Error{opened.error()};
  int in = *opened;
  // Streamed through a small buffer: a large file never sits in memory whole.
  std::string tmp = to + ".tmp-" + std::to_string(::getpid()) + "-" +
                    std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return err(os_error(e));
  }
  auto fail = [&](int e) {
    ::close(in);
    ::close(out);
    ::unlink(tmp.c_str());
    return err(os_error(e));
  };
  char buf[65536];
  uint64_t copied = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    copied += static_cast<uint64_t>(n);
    // A file that grows while it is copied is held to the same limit.
    if (max_bytes && copied > *max_bytes) return fail(EFBIG);
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      off += w;
    }
  }
  ::close(in);
  if (::fchmod(out, st.st_mode & 07777) != 0 || ::fsync(out) != 0) {
    int e = errno;
    ::close(out);
    ::unlink(tmp.c_str());
    return err(os_error(e));
  }
  if (::close(out) != 0 || ::rename(tmp.c_str(), to.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return err(os_error(e));
  }
  return {};
}

}  // namespace cantrela
