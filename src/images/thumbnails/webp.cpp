#include "images/thumbnails/webp.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/text.hpp"

namespace cantrela::images {
namespace {

// What libwebp needs to tell a WebP's size and kind: its first chunks (a colour profile may
// come before the picture's own).
constexpr size_t kWebpHead = 1u << 20;

// The first bytes of the file (or all of it), from its start.
std::string read_head(FILE* file, size_t at_most) {
  std::string head(at_most, '\0');
  std::rewind(file);
  head.resize(std::fread(head.data(), 1, head.size(), file));
  return head;
}

std::optional<WebPBitstreamFeatures> webp_features(const std::string& bytes) {
  WebPBitstreamFeatures f{};
  if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &f) != VP8_STATUS_OK) {
    return std::nullopt;
  }
  return f;
}

// What decoding a still WebP of w × h holds besides the file: a lossless picture is decoded
// whole (four bytes a pixel) before it is scaled, a lossy one a few rows at a time (an alpha
// plane whole); the scaler's rows; and the tables of its codes, which the file itself sizes
// (within kWebpTables here: see decode_webp).
constexpr size_t kWebpTables = 32u << 20;

size_t webp_memory(const WebPBitstreamFeatures& f) {
  const size_t pixels = static_cast<size_t>(f.width) * f.height;
  size_t held = static_cast<size_t>(f.width) * 160 + kWebpTables;
  if (f.format != 1) held += pixels * 4;
  else if (f.has_alpha) held += pixels * 2;
  return held;
}

// What a decode in the child process came to, as its exit status.
enum WebpChild { kDecoded = 0, kNoRoom = 2, kFailed = 3, kUnreadable = 16 };

// In the child: no more memory than the program holds already plus `limit`; large blocks
// straight from the system, so that the bound counts what is asked for.
bool hold_to(size_t limit) {
  // The program's size in pages: the first number of /proc/self/statm.
  char text[64] = {};
  const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (statm < 0 || ::read(statm, text, sizeof text - 1) <= 0) return false;
  ::close(statm);
  const long pages = std::strtol(text, nullptr, 10);
  if (pages <= 0) return false;
  const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + limit;
  const rlimit bound{room, room};
  if (::setrlimit(RLIMIT_AS, &bound) != 0) return false;
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  return true;
}

bool write_all(int fd, const uint8_t* data, size_t n) {
  for (size_t done = 0; done < n;) {
    ssize_t w = ::write(fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// What came through the pipe, up to `bytes.size()`; how much.
size_t read_all(int fd, std::string& bytes) {
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// In the child: decodes `bytes` scaled to tw × th and writes the RGB rows to `out`.
int decode_in_child(const std::string& bytes, int tw, int th, size_t limit, int out) {
  WebPDecoderConfig config;
  if (!hold_to(limit) || !WebPInitDecoderConfig(&config)) return kFailed;
  config.options.use_scaling = 1;
  config.options.scaled_width = tw;
  config.options.scaled_height = th;
  // What a thumbnail cannot show: the deblocking filter, smoothed colour planes.
  config.options.bypass_filtering = 1;
  config.options.no_fancy_upsampling = 1;
  config.output.colorspace = MODE_RGB;
  errno = 0;
  const VP8StatusCode status = WebPDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &config);
  // Some of the library's allocations that fail come out as a damaged file: the allocator's
  // ENOMEM tells them.
  if (status == VP8_STATUS_OUT_OF_MEMORY || (status != VP8_STATUS_OK && errno == ENOMEM)) return kNoRoom;
  if (status != VP8_STATUS_OK) return kUnreadable + static_cast<int>(status);
  const WebPRGBABuffer& rgb = config.output.u.RGBA;
  for (int y = 0; y < th; ++y) {
    if (!write_all(out, rgb.rgba + static_cast<size_t>(y) * rgb.stride, static_cast<size_t>(tw) * 3)) return kFailed;
  }
  return kDecoded;
}

// libwebp sizes the tables of a picture's codes by what the file asks for, not by the picture:
// a lossless file of 600 KB may ask for hundreds of megabytes. So a WebP is decoded in a child
// process that may hold no more than `limit` beyond what the program holds; one that needs more
// fails there and gets the grey square.
Made decode_webp(const std::string& bytes, int tw, int th, size_t limit) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return err(os_error(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(pipe[0]);
    ::close(pipe[1]);
    return err(os_error(e));
  }
  if (pid == 0) {
    ::close(pipe[0]);
    ::_exit(decode_in_child(bytes, tw, th, limit, pipe[1]));
  }
  ::close(pipe[1]);
  std::string rgb(static_cast<size_t>(tw) * th * 3, '\0');
  const size_t got = read_all(pipe[0], rgb);
  ::close(pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == kDecoded && got == rgb.size()) return write_jpeg(reinterpret_cast<const uint8_t*>(rgb.data()), tw, th);
  if (code == kNoRoom) return placeholder();
  if (code >= kUnreadable) return err("WebP ilegível (" + std::to_string(code - kUnreadable) + ")");
  return err("falha ao ler o WebP");
}

}  // namespace

Made make_webp(FILE* file) {
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0) return err(os_error(errno));
  auto features = webp_features(read_head(file, std::min<size_t>(st.st_size, kWebpHead)));
  if (!features) return err("cabeçalho WebP ilegível");
  const WebPBitstreamFeatures& f = *features;
  if (!within_pixel_budget(f.width, f.height)) return placeholder();
  // An animation is drawn by the page, each frame as large as the picture: only a small one.
  if (f.has_animation) {
    if (static_cast<uint64_t>(f.width) * f.height <= static_cast<uint64_t>(kThumbnailSide) * kThumbnailMaxSide) {
      return std::optional<std::string>();
    }
    return placeholder();
  }
  auto [tw, th] = thumbnail_size(f.width, f.height);
  const size_t decoding = webp_memory(f) + static_cast<size_t>(tw) * th * 3;
  Share share;
  if (!share.take(static_cast<size_t>(st.st_size) + decoding)) return placeholder();
  return decode_webp(read_head(file, static_cast<size_t>(st.st_size)), tw, th, decoding);
}

std::optional<PictureSize> webp_size(FILE* file) {
  auto f = webp_features(read_head(file, kWebpHead));
  if (!f) return std::nullopt;
  return PictureSize{static_cast<uint64_t>(f->width), static_cast<uint64_t>(f->height)};
}

}  // namespace cantrela::images
