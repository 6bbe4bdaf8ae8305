#include "images/thumbnails/webp.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "images/limits.hpp"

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

std::optional<WebPBitstreamFeatures> webp_features(const uint8_t* data, size_t size) {
  WebPBitstreamFeatures f{};
  if (WebPGetFeatures(data, size, &f) != VP8_STATUS_OK) return std::nullopt;
  return f;
}

std::optional<WebPBitstreamFeatures> webp_features(const std::string& bytes) {
  return webp_features(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// What decoding a still WebP (or one frame) of w × h holds besides the file: a lossless picture
// is decoded whole (four bytes a pixel) before it is scaled, a lossy one a few rows at a time (an
// alpha plane whole); the scaler's rows; and the tables of its codes, which the file itself sizes
// (within kWebpTables here: see in_child).
constexpr size_t kWebpTables = 32u << 20;

size_t webp_memory(uint64_t width, uint64_t height, bool lossy, bool has_alpha) {
  const size_t pixels = static_cast<size_t>(width * height);
  size_t held = static_cast<size_t>(width) * 160 + kWebpTables;
  if (!lossy) held += pixels * 4;
  else if (has_alpha) held += pixels * 2;
  return held;
}

size_t webp_memory(const WebPBitstreamFeatures& f) {
  return webp_memory(static_cast<uint64_t>(f.width), static_cast<uint64_t>(f.height), f.format == 1, f.has_alpha);
}

// What a decode in the child process came to, as its exit status.
enum WebpChild { kDecoded = 0, kNoRoom = 2, kFailed = 3, kUnreadable = 16 };

// In the child: no more memory than the program holds already plus `limit`; large blocks
// straight from the system, so that the bound counts what is asked for and a freed frame's
// tables go back before the next frame's.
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

// One bitstream to decode: a still picture's whole file, or one frame of an animation.
struct Bitstream {
  const uint8_t* data;
  size_t size;
  WebPBitstreamFeatures features;
};

// In the child: decodes `b` scaled to tw × th and writes the RGB rows to `out` (none when `out`
// is negative).
int decode_scaled(const Bitstream& b, int tw, int th, int out) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return kFailed;
  config.options.use_scaling = 1;
  config.options.scaled_width = tw;
  config.options.scaled_height = th;
  // What a thumbnail cannot show: the deblocking filter, smoothed colour planes.
  config.options.bypass_filtering = 1;
  config.options.no_fancy_upsampling = 1;
  config.output.colorspace = MODE_RGB;
  errno = 0;
  const VP8StatusCode status = WebPDecode(b.data, b.size, &config);
  // Some of the library's allocations that fail come out as a damaged file: the allocator's
  // ENOMEM tells them.
  int code = kDecoded;
  if (status == VP8_STATUS_OUT_OF_MEMORY || (status != VP8_STATUS_OK && errno == ENOMEM)) code = kNoRoom;
  else if (status != VP8_STATUS_OK) code = kUnreadable + static_cast<int>(status);
  const WebPRGBABuffer& rgb = config.output.u.RGBA;
  for (int y = 0; code == kDecoded && out >= 0 && y < th; ++y) {
    if (!write_all(out, rgb.rgba + static_cast<size_t>(y) * rgb.stride, static_cast<size_t>(tw) * 3)) code = kFailed;
  }
  WebPFreeDecBuffer(&config.output);
  return code;
}

// libwebp sizes the tables of a picture's codes by what the file asks for, not by the picture:
// a lossless file of 600 KB may ask for hundreds of megabytes. So a WebP is decoded in a child
// process that may hold no more than `limit` beyond what the program holds; one that needs more
// fails there (kNoRoom). `work` runs there with the pipe to write into; its answer is the exit
// status, and what it wrote lands in `bytes` (up to its size; `got`: how much).
int in_child(size_t limit, std::string& bytes, size_t& got, const std::function<int(int out)>& work) {
  got = 0;
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return -errno;
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(pipe[0]);
    ::close(pipe[1]);
    return -e;
  }
  if (pid == 0) {
    ::close(pipe[0]);
    ::_exit(hold_to(limit) ? work(pipe[1]) : kFailed);
  }
  ::close(pipe[1]);
  got = read_all(pipe[0], bytes);
  ::close(pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kFailed;
}

// What a child's status means for a thumbnail.
Made thumbnail_from(int code, const std::string& rgb, size_t got, int tw, int th) {
  if (code == kDecoded && got == rgb.size()) return write_jpeg(reinterpret_cast<const uint8_t*>(rgb.data()), tw, th);
  if (code == kNoRoom) return placeholder();
  if (code < 0) return err(os_error(-code));
  if (code >= kUnreadable) return err("WebP ilegível (" + std::to_string(code - kUnreadable) + ")");
  return err("falha ao ler o WebP");
}

// An animation's frames, read from its bytes (which must outlive this).
class Frames {
 public:
  explicit Frames(const std::string& bytes) {
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    demux_.reset(WebPDemux(&data));
  }
  bool ok() const { return demux_ != nullptr; }
  uint64_t count() const { return WebPDemuxGetI(demux_.get(), WEBP_FF_FRAME_COUNT); }
  PictureSize canvas() const {
    return {WebPDemuxGetI(demux_.get(), WEBP_FF_CANVAS_WIDTH), WebPDemuxGetI(demux_.get(), WEBP_FF_CANVAS_HEIGHT)};
  }
  // Frame `n` (from 1); nothing when it is missing or its header cannot be read.
  std::optional<Bitstream> frame(int n) const {
    WebPIterator it;
    if (!WebPDemuxGetFrame(demux_.get(), n, &it)) return std::nullopt;
    const WebPData fragment = it.fragment;
    WebPDemuxReleaseIterator(&it);
    auto f = webp_features(fragment.bytes, fragment.size);
    if (!f) return std::nullopt;
    return Bitstream{fragment.bytes, fragment.size, *f};
  }

 private:
  struct Release {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
  };
  std::unique_ptr<WebPDemuxer, Release> demux_;
};

}  // namespace

Made make_webp(FILE* file) {
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0) return err(os_error(errno));
  auto features = webp_features(read_head(file, std::min<size_t>(st.st_size, kWebpHead)));
  if (!features) return err("cabeçalho WebP ilegível");
  const WebPBitstreamFeatures& f = *features;
  if (!within_pixel_budget(f.width, f.height)) return placeholder();
  // An animation's first frame is at most its canvas, and may be lossless.
  const size_t most = f.has_animation ? webp_memory(f.width, f.height, false, true) : webp_memory(f);
  auto [mw, mh] = thumbnail_size(f.width, f.height);
  Share share;
  if (!share.take(static_cast<size_t>(st.st_size) + most + static_cast<size_t>(mw) * mh * 3)) return placeholder();
  const std::string bytes = read_head(file, static_cast<size_t>(st.st_size));
  std::optional<Bitstream> picture = Bitstream{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), f};
  std::optional<Frames> frames;
  if (f.has_animation) {
    frames.emplace(bytes);
    picture = frames->ok() ? frames->frame(1) : std::nullopt;
    if (!picture) return err("quadro WebP ilegível");
  }
  auto [tw, th] = thumbnail_size(picture->features.width, picture->features.height);
  std::string rgb(static_cast<size_t>(tw) * th * 3, '\0');
  size_t got = 0;
  const int code = in_child(webp_memory(picture->features) + rgb.size(), rgb, got,
                            [&, tw = tw, th = th](int out) { return decode_scaled(*picture, tw, th, out); });
  return thumbnail_from(code, rgb, got, tw, th);
}

std::optional<PictureSize> webp_size(FILE* file) {
  auto f = webp_features(read_head(file, kWebpHead));
  if (!f) return std::nullopt;
  return PictureSize{static_cast<uint64_t>(f->width), static_cast<uint64_t>(f->height)};
}

Admission admit_webp(FILE* file) {
  using Verdict = Admission::Verdict;
  Admission a;
  auto f = webp_features(read_head(file, kWebpHead));
  if (!f) return a;
  a.size = {static_cast<uint64_t>(f->width), static_cast<uint64_t>(f->height)};
  a.verdict = within_pixel_budget(a.size.width, a.size.height) ? Verdict::taken : Verdict::too_many_pixels;
  if (!f->has_animation || a.verdict != Verdict::taken) return a;
  // The caller has held the file to the size limit.
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0) {
    a.verdict = Verdict::unchecked;
    a.why = os_error(errno);
    return a;
  }
  const std::string bytes = read_head(file, static_cast<size_t>(st.st_size));
  Frames frames(bytes);
  a.verdict = Verdict::unreadable;
  if (!frames.ok() || frames.count() == 0) return a;
  a.frames = frames.count();
  a.size = frames.canvas();
  // Every frame is decoded whole by the page, each as large as the canvas.
  if (!within_pixel_budget(a.size.width, a.size.height) ||
      a.frames > kMaxPicturePixels / (a.size.width * a.size.height)) {
    a.verdict = Verdict::too_many_pixels;
    return a;
  }
  std::vector<Bitstream> each;
  size_t limit = 0;
  for (uint64_t n = 1; n <= a.frames; ++n) {
    auto frame = frames.frame(static_cast<int>(n));
    if (!frame) return a;
    auto [tw, th] = thumbnail_size(frame->features.width, frame->features.height);
    limit = std::max(limit, webp_memory(frame->features) + static_cast<size_t>(tw) * th * 3);
    each.push_back(*frame);
  }
  std::string nothing;
  size_t got = 0;
  const int code = in_child(limit, nothing, got, [&](int) {
    for (const Bitstream& b : each) {
      auto [tw, th] = thumbnail_size(b.features.width, b.features.height);
      if (int c = decode_scaled(b, tw, th, -1); c != kDecoded) return c;
    }
    return static_cast<int>(kDecoded);
  });
  if (code == kDecoded) a.verdict = Verdict::taken;
  else if (code == kNoRoom) a.verdict = Verdict::too_costly;
  else if (code < 0) {
    a.verdict = Verdict::unchecked;
    a.why = os_error(-code);
  }
  return a;
}

}  // namespace cantrela::images
