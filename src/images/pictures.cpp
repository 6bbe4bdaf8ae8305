#include "images/pictures.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/text.hpp"
#include "images/formats.hpp"
#include "images/thumbnails/jpeg.hpp"
#include "images/thumbnails/png.hpp"
#include "images/thumbnails/webp.hpp"

namespace cantrela::images {
namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// The picture at `path` opened for reading, only when it is a regular file (a FIFO is never
// waited on).
File open_picture(const std::string& path) {
  File none(nullptr, std::fclose);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return none;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return none;
  }
  File file(::fdopen(fd, "rb"), std::fclose);
  if (!file) ::close(fd);
  return file;
}

}  // namespace

std::optional<PictureSize> stated_size(const std::string& path) {
  File file = open_picture(path);
  if (!file) return std::nullopt;
  std::string ext = get_extension(path);
  if (ext == "jpg" || ext == "jpeg") return jpeg_size(file.get());
  if (ext == "png") return png_size(file.get());
  if (ext == "webp") return webp_size(file.get());
  return std::nullopt;
}

Made make_thumbnail(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err(os_error(errno));
  // Larger than any picture the program takes in: not read at all.
  if (static_cast<uint64_t>(st.st_size) > kMaxImageBytes) return placeholder();
  std::string ext = get_extension(path);
  File file(std::fopen(path.c_str(), "rbe"), std::fclose);
  if (!file) return err(os_error(errno));
  if (ext == "jpg" || ext == "jpeg") return make_jpeg(file.get());
  if (ext == "png") return make_png(file.get());
  if (ext == "webp") return make_webp(file.get());
  return err("formato não suportado");
}

}  // namespace cantrela::images
