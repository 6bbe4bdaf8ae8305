#include "images/pictures.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "base/text.hpp"
#include "images/limits.hpp"
#include "images/thumbnails/jpeg.hpp"
#include "images/thumbnails/png.hpp"
#include "images/thumbnails/webp.hpp"

namespace cantrela::images {
namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// A descriptor read as a stream of its own (the descriptor stays open), from its start.
File stream_of(int fd) {
  File none(nullptr, std::fclose);
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return none;
  File file(::fdopen(copy, "rb"), std::fclose);
  if (!file) {
    ::close(copy);
    return file;
  }
  std::rewind(file.get());
  return file;
}

// The picture at `path` opened for reading, only when it is a regular file (a FIFO is never
// waited on); its status in `st`. Else errno tells why.
File open_picture(const std::string& path, struct stat& st) {
  File none(nullptr, std::fclose);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return none;
  const int e = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (e != 0) {
    ::close(fd);
    errno = e;
    return none;
  }
  File file(::fdopen(fd, "rb"), std::fclose);
  if (!file) ::close(fd);
  return file;
}

enum class Type { none, jpeg, png, webp };

// The type the file's first bytes show; the file is read again from its start afterwards.
Type type_of(FILE* file) {
  unsigned char head[12] = {};
  std::rewind(file);
  const size_t got = std::fread(head, 1, sizeof head, file);
  std::rewind(file);
  if (got >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) return Type::jpeg;
  if (got >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return Type::png;
  if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) return Type::webp;
  return Type::none;
}

std::optional<PictureSize> size_of(FILE* file) {
  switch (type_of(file)) {
    case Type::jpeg: return jpeg_size(file);
    case Type::png: return png_size(file);
    case Type::webp: return webp_size(file);
    case Type::none: break;
  }
  return std::nullopt;
}

}  // namespace

Admission admit_picture(int fd) {
  using Verdict = Admission::Verdict;
  Admission a;
  File file = stream_of(fd);
  if (!file) {
    a.verdict = Verdict::unchecked;
    a.why = os_error(errno);
    return a;
  }
  // A WebP's animation is looked into; the other two show one picture.
  if (type_of(file.get()) == Type::webp) return admit_webp(file.get());
  auto size = size_of(file.get());
  if (!size) return a;
  a.size = *size;
  a.verdict = within_pixel_budget(size->width, size->height) ? Verdict::taken : Verdict::too_many_pixels;
  return a;
}

Made make_thumbnail(const std::string& path) {
  struct stat st {};
  File file = open_picture(path, st);
  if (!file) return err(os_error(errno));
  // Larger than any picture the program takes in: not read at all.
  if (static_cast<uint64_t>(st.st_size) > kMaxImageBytes) return placeholder();
  switch (type_of(file.get())) {
    case Type::jpeg: return make_jpeg(file.get());
    case Type::png: return make_png(file.get());
    case Type::webp: return make_webp(file.get());
    case Type::none: break;
  }
  return err("não é um jpg, png ou webp");
}

}  // namespace cantrela::images
