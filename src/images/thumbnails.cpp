#include "images/thumbnails.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // before jpeglib.h, which uses FILE

#include <jerror.h>
#include <jpeglib.h>
#include <limits.h>
#include <malloc.h>
#include <png.h>
#include <setjmp.h>
#include <stb_image_write.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/panic.hpp"
#include "base/task_pool.hpp"
#include "base/text.hpp"
#include "db/connection.hpp"
#include "images/images.hpp"

namespace cantrela::images {
namespace {

// The JPEG bytes of a thumbnail; nothing when the picture is its own thumbnail (a small animated
// WebP).
using Made = Result<std::optional<std::string>>;

std::optional<std::string> canonical(const std::string& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// Whether `path` is `root` or lies below it, whole component by whole component.
bool inside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

uint64_t fnv1a(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// A thumbnail's file name: the picture's canonical path, size and time of change, so a changed
// picture gets a new one.
std::string thumbnail_name(const std::string& real, const struct stat& st) {
  char name[64];
  std::snprintf(name, sizeof name, "%016llx.jpg",
                static_cast<unsigned long long>(fnv1a(real + '\n' + std::to_string(st.st_size) + '\n' +
                                                      std::to_string(st.st_mtim.tv_sec) + '.' +
                                                      std::to_string(st.st_mtim.tv_nsec))));
  return name;
}

// The thumbnails folder of the data folder `root`: only a real folder is used (never what a
// link under that name leads to). Missing is no error unless `create`.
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
    return thumbnails_dir(root, false);
  }
  return dir;
}

void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

Made write_jpeg(const unsigned char* rgb, int w, int h, int stride = 0) {
  std::string jpeg;
  if (stride != 0 && stride != w * 3) {
    std::string packed;
    for (int y = 0; y < h; ++y)
      packed.append(reinterpret_cast<const char*>(rgb) + static_cast<size_t>(y) * stride, w * 3u);
    return write_jpeg(reinterpret_cast<const unsigned char*>(packed.data()), w, h);
  }
  if (!stbi_write_jpg_to_func(append_bytes, &jpeg, w, h, 3, rgb, 82)) return err("falha ao gravar JPEG");
  return std::optional<std::string>(std::move(jpeg));
}

// The thumbnail of a picture that is not decoded: a grey square.
Made placeholder() {
  static const Made made = [] {
    std::string grey(static_cast<size_t>(kThumbnailSide) * kThumbnailSide * 3, '\x80');
    return write_jpeg(reinterpret_cast<const unsigned char*>(grey.data()), kThumbnailSide, kThumbnailSide);
  }();
  return made;
}

// The thumbnail's size for a picture of w × h.
std::pair<int, int> thumbnail_size(int w, int h) {
  double scale = std::min(1.0, static_cast<double>(kThumbnailSide) / std::min(w, h));
  scale = std::min(scale, static_cast<double>(kThumbnailMaxSide) / std::max(w, h));
  return {std::max(1, static_cast<int>(w * scale + 0.5)), std::max(1, static_cast<int>(h * scale + 0.5))};
}

bool within_pixel_budget(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w * h <= kMaxPicturePixels; }

// Memory the decoders may hold, shared by every thumbnail under way: a decode waits until its
// share is free.
class Budget {
 public:
  // False (at once) when `bytes` is more than the whole budget.
  bool acquire(size_t bytes) {
    if (bytes > kThumbnailMemory) return false;
    std::unique_lock<std::mutex> lock(m_);
    freed_.wait(lock, [&] { return used_ + bytes <= kThumbnailMemory; });
    used_ += bytes;
    return true;
  }
  void release(size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(m_);
      used_ -= bytes;
    }
    freed_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable freed_;
  size_t used_ = 0;
};

Budget& budget() {
  static Budget* instance = new Budget();
  return *instance;
}

// One decode's share of the budget, given back when it ends however it ends.
class Share {
 public:
  Share() = default;
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  ~Share() {
    if (bytes_) budget().release(bytes_);
  }
  bool take(size_t bytes) {
    if (!budget().acquire(bytes)) return false;
    bytes_ = bytes;
    return true;
  }

 private:
  size_t bytes_ = 0;
};

// Shrinks a picture as its rows arrive, in any order: each pixel is added to the thumbnail's
// pixel it falls in, which ends as the average of its pixels. The whole picture is never held.
class Shrinker {
 public:
  // For a picture whose header states w × h: false when it is over the pixel budget.
  bool plan(uint64_t w, uint64_t h) {
    if (!within_pixel_budget(w, h)) return false;
    std::tie(tw_, th_) = thumbnail_size(static_cast<int>(w), static_cast<int>(h));
    return true;
  }
  int width() const { return tw_; }
  int height() const { return th_; }

  // What shrinking a picture decoded at dw × dh (at least the thumbnail's size) holds.
  size_t bytes(int dw, int dh) const {
    return static_cast<size_t>(tw_) * th_ * 3 * (sizeof(uint32_t) + 2) +
           (static_cast<size_t>(dw) + tw_ + dh) * sizeof(uint32_t);
  }

  void start(int dw, int dh) {
    dw_ = dw;
    dh_ = dh;
    column_cell_.resize(static_cast<size_t>(dw));
    column_count_.assign(static_cast<size_t>(tw_), 0);
    for (int x = 0; x < dw; ++x) {
      column_cell_[x] = static_cast<uint32_t>(static_cast<uint64_t>(x) * tw_ / dw);
      ++column_count_[column_cell_[x]];
    }
    sums_.assign(static_cast<size_t>(tw_) * th_ * 3, 0);
  }

  // `count` RGB pixels of row y, at x0, x0 + dx, x0 + 2·dx …
  void add(int y, const unsigned char* rgb, int count, int x0 = 0, int dx = 1) {
    uint32_t* row = &sums_[row_cell(y) * tw_ * 3];
    for (int i = 0, x = x0; i < count; ++i, x += dx, rgb += 3) {
      uint32_t* s = row + column_cell_[static_cast<size_t>(x)] * 3;
      s[0] += rgb[0];
      s[1] += rgb[1];
      s[2] += rgb[2];
    }
  }

  Made finish() {
    // A thumbnail's pixel sums at most (picture's pixels / thumbnail's pixels, rounded up on
    // each side) values of 255: far within 32 bits.
    std::vector<uint32_t> row_count(static_cast<size_t>(th_), 0);
    for (int y = 0; y < dh_; ++y) ++row_count[row_cell(y)];
    std::string rgb(sums_.size(), '\0');
    for (size_t r = 0, i = 0; r < row_count.size(); ++r) {
      for (size_t c = 0; c < column_count_.size(); ++c) {
        const uint32_t n = std::max(1u, row_count[r] * column_count_[c]);
        for (int k = 0; k < 3; ++k, ++i) rgb[i] = static_cast<char>((sums_[i] + n / 2) / n);
      }
    }
    std::vector<uint32_t>().swap(sums_);
    return write_jpeg(reinterpret_cast<const unsigned char*>(rgb.data()), tw_, th_);
  }

 private:
  size_t row_cell(int y) const { return static_cast<size_t>(static_cast<uint64_t>(y) * th_ / dh_); }

  int tw_ = 0, th_ = 0, dw_ = 0, dh_ = 0;
  std::vector<uint32_t> column_cell_, column_count_;
  std::vector<uint32_t> sums_;
};

// ---------------------------------------------------------------- JPEG

// libjpeg's reader of one file. A failure, or a picture that costs more than it may, jumps back
// to the caller's setjmp; the destructor then frees what the reader held.
struct JpegReader {
  // The decoder hands the progress monitor this, its first member.
  struct Work {
    jpeg_progress_mgr mgr{};
    JpegReader* reader = nullptr;
    int scan = 0;
    uint64_t blocks = 0;
    uint64_t budget = 0;
  };

  jpeg_error_mgr errors{};  // first: the decoder's failures are handed this
  jpeg_decompress_struct cinfo{};
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX] = {};
  bool too_costly = false;
  Work work;

  JpegReader() {
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = failed;
    // Warnings (a damaged stretch of data, drawn grey; a scan that repeats) are not printed.
    errors.output_message = [](j_common_ptr) {};
  }
  ~JpegReader() { jpeg_destroy_decompress(&cinfo); }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  [[noreturn]] static void failed(j_common_ptr c) {
    JpegReader& r = *reinterpret_cast<JpegReader*>(c->err);
    c->err->format_message(c, r.text);
    // The decoder could not keep its coefficients within its share: a picture too large.
    r.too_costly = c->err->msg_code == JERR_NO_BACKING_STORE;
    longjmp(r.jump, 1);
  }

  // Each scan is charged, as it begins, the blocks it walks: what the work budget allows is
  // spent before the scan that would pass it.
  static void count_work(j_common_ptr c) {
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    auto* work = reinterpret_cast<Work*>(c->progress);
    if (d->input_scan_number == work->scan) return;
    work->scan = d->input_scan_number;
    for (int i = 0; i < d->comps_in_scan; ++i) {
      work->blocks +=
          static_cast<uint64_t>(d->cur_comp_info[i]->width_in_blocks) * d->cur_comp_info[i]->height_in_blocks;
    }
    if (work->blocks > work->budget) {
      work->reader->too_costly = true;
      longjmp(work->reader->jump, 1);
    }
  }

  // The work budget, once the header is read.
  void limit_work() {
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
      blocks += static_cast<uint64_t>(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    }
    work.reader = this;
    work.budget = blocks * kMaxDecodePasses;
    work.mgr.progress_monitor = count_work;
    cinfo.progress = &work.mgr;
  }
};

Made make_jpeg(FILE* file) {
  JpegReader reader;
  jpeg_decompress_struct& cinfo = reader.cinfo;
  Shrinker shrink;
  Share share;
  std::vector<unsigned char> row, rgb;
  // Every object with a destructor lives outside the stretch a failure jumps across.
  if (setjmp(reader.jump)) {
    if (reader.too_costly) return placeholder();
    return err(reader.text);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  if (!shrink.plan(cinfo.image_width, cinfo.image_height)) return placeholder();
  reader.limit_work();
  // The decoder scales by 1/2, 1/4 or 1/8 on its own, skipping the detail it would lose.
  unsigned scale = 8;
  while (scale > 1 && ((cinfo.image_width + scale - 1) / scale < static_cast<unsigned>(shrink.width()) ||
                       (cinfo.image_height + scale - 1) / scale < static_cast<unsigned>(shrink.height()))) {
    scale /= 2;
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = scale;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // What a thumbnail cannot show: smoothed colour planes, the exact transform.
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.dct_method = JDCT_IFAST;
  jpeg_calc_output_dimensions(&cinfo);
  // A progressive (or otherwise multi-scan) picture keeps every coefficient until its last scan.
  size_t coefficients = 0;
  if (jpeg_has_multiple_scans(&cinfo)) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      const jpeg_component_info& comp = cinfo.comp_info[c];
      coefficients += static_cast<size_t>(comp.width_in_blocks) * comp.height_in_blocks * sizeof(JBLOCK);
    }
  }
  const size_t working = static_cast<size_t>(cinfo.image_width) * cinfo.num_components * 16 + (1u << 20);
  const size_t rows = static_cast<size_t>(cinfo.output_width) * (cinfo.output_components + 3);
  if (!share.take(coefficients + working + rows + shrink.bytes(cinfo.output_width, cinfo.output_height))) {
    return placeholder();
  }
  // The decoder itself holds to its share: more would be a failure, answered with the square.
  cinfo.mem->max_memory_to_use = static_cast<long>(coefficients + working);
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  shrink.start(w, h);
  row.resize(static_cast<size_t>(w) * cinfo.output_components);
  if (cmyk) rgb.resize(static_cast<size_t>(w) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW p = row.data();
    if (jpeg_read_scanlines(&cinfo, &p, 1) != 1) break;
    if (cmyk) {
      // Stored inverted, as the programs that write CMYK JPEGs do.
      for (int x = 0; x < w; ++x) {
        const unsigned char* s = &row[static_cast<size_t>(x) * 4];
        for (int k = 0; k < 3; ++k) rgb[static_cast<size_t>(x) * 3 + k] = static_cast<unsigned char>(s[k] * s[3] / 255);
      }
      shrink.add(y, rgb.data(), w);
    } else {
      shrink.add(y, row.data(), w);
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return shrink.finish();
}

std::optional<PictureSize> jpeg_size(FILE* file) {
  JpegReader reader;
  if (setjmp(reader.jump)) return std::nullopt;
  jpeg_create_decompress(&reader.cinfo);
  jpeg_stdio_src(&reader.cinfo, file);
  jpeg_read_header(&reader.cinfo, TRUE);
  return PictureSize{reader.cinfo.image_width, reader.cinfo.image_height};
}

// ---------------------------------------------------------------- PNG

// libpng's reader of one file, up to its header; a failure jumps back to the caller's setjmp
// with its text in `why`.
struct PngReader {
  std::string why;
  png_structp png = nullptr;
  png_infop info = nullptr;

  explicit PngReader(FILE* file) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &why, failed, [](png_structp, png_const_charp) {});
    if (png) info = png_create_info_struct(png);
    if (!info) return;
    png_init_io(png, file);
    // Compressed text and colour profiles are not needed for a thumbnail: never inflated.
    static const png_byte skipped[] = "iCCP\0iTXt\0zTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, 3);
  }
  ~PngReader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool ready() const { return info != nullptr; }

  static void failed(png_structp png, png_const_charp message) {
    // Into the reader's text: no object of the caller's frame is left behind by the jump.
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
  }
};

Made make_png(FILE* file) {
  PngReader reader(file);
  Shrinker shrink;
  Share share;
  std::vector<unsigned char> row;
  if (!reader.ready()) return err("falha ao iniciar o leitor de PNG");
  png_structp png = reader.png;
  png_infop info = reader.info;
  if (setjmp(png_jmpbuf(png))) return err(reader.why);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  if (!shrink.plan(w, h)) return placeholder();
  // Eight-bit RGB whatever is stored; an alpha channel's colour only.
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_palette_to_rgb(png);
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8) return err("PNG de formato inesperado");
  // The reader's own rows (the stored one, the one before it, the widest transformed one).
  const size_t working = static_cast<size_t>(w) * 8 * 3 + (1u << 20);
  if (!share.take(working + static_cast<size_t>(w) * 3 + shrink.bytes(static_cast<int>(w), static_cast<int>(h)))) {
    return placeholder();
  }
  shrink.start(static_cast<int>(w), static_cast<int>(h));
  row.resize(static_cast<size_t>(w) * 3);
  if (interlace == PNG_INTERLACE_ADAM7) {
    // The seven passes as they are stored, each pixel summed where it belongs: no whole picture.
    for (int pass = 0; pass < 7; ++pass) {
      png_uint_32 cols = PNG_PASS_COLS(w, pass), rows = PNG_PASS_ROWS(h, pass);
      if (cols == 0 || rows == 0) continue;
      for (png_uint_32 r = 0; r < rows; ++r) {
        png_read_row(png, row.data(), nullptr);
        shrink.add(static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, pass)), row.data(), static_cast<int>(cols),
                   static_cast<int>(PNG_COL_FROM_PASS_COL(0, pass)), 1 << PNG_PASS_COL_SHIFT(pass));
      }
    }
  } else {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, row.data(), nullptr);
      shrink.add(static_cast<int>(y), row.data(), static_cast<int>(w));
    }
  }
  return shrink.finish();
}

std::optional<PictureSize> png_size(FILE* file) {
  PngReader reader(file);
  if (!reader.ready()) return std::nullopt;
  if (setjmp(png_jmpbuf(reader.png))) return std::nullopt;
  png_read_info(reader.png, reader.info);
  return PictureSize{png_get_image_width(reader.png, reader.info), png_get_image_height(reader.png, reader.info)};
}

// ---------------------------------------------------------------- WebP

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

// In the child: decodes `bytes` scaled to tw × th and writes the RGB rows to `out`, holding no
// more memory than the program already did plus `limit`.
int decode_webp_child(const std::string& bytes, int tw, int th, size_t limit, int out) {
  // The program's size in pages: the first number of /proc/self/statm.
  char text[64] = {};
  const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (statm < 0 || ::read(statm, text, sizeof text - 1) <= 0) return kFailed;
  ::close(statm);
  const long pages = std::strtol(text, nullptr, 10);
  if (pages <= 0) return kFailed;
  const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + limit;
  const rlimit bound{room, room};
  if (::setrlimit(RLIMIT_AS, &bound) != 0) return kFailed;
  // Large blocks straight from the system, so the bound counts what is asked for.
  ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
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
  const VP8StatusCode status = WebPDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &config);
  // Some of the library's allocations that fail come out as a damaged file: the allocator's
  // ENOMEM tells them.
  if (status == VP8_STATUS_OUT_OF_MEMORY || (status != VP8_STATUS_OK && errno == ENOMEM)) return kNoRoom;
  if (status != VP8_STATUS_OK) return kUnreadable + static_cast<int>(status);
  const WebPRGBABuffer& rgb = config.output.u.RGBA;
  for (int y = 0; y < th; ++y) {
    const uint8_t* row = rgb.rgba + static_cast<size_t>(y) * rgb.stride;
    for (size_t done = 0, n = static_cast<size_t>(tw) * 3; done < n;) {
      ssize_t w = ::write(out, row + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return kFailed;
      done += static_cast<size_t>(w);
    }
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
    ::_exit(decode_webp_child(bytes, tw, th, limit, pipe[1]));
  }
  ::close(pipe[1]);
  std::string rgb(static_cast<size_t>(tw) * th * 3, '\0');
  size_t got = 0;
  while (got < rgb.size()) {
    ssize_t n = ::read(pipe[0], rgb.data() + got, rgb.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == kDecoded && got == rgb.size())
    return write_jpeg(reinterpret_cast<const unsigned char*>(rgb.data()), tw, th);
  if (code == kNoRoom) return placeholder();
  if (code >= kUnreadable) return err("WebP ilegível (" + std::to_string(code - kUnreadable) + ")");
  return err("falha ao ler o WebP");
}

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

// ---------------------------------------------------------------- one picture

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

// The thumbnail of a picture, decoded only as the type its name declares.
Made make(const std::string& path) {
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

// A thumbnail that stands made.
bool made(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// One thumbnail to make: the picture (canonical), the data folder it lies in, the file to write.
struct Job {
  std::string root, real, out;
};

// What making one thumbnail came to: its path, or the step that failed and why.
struct Outcome {
  std::optional<std::string> path;
  std::string step;  // "criar" or "gravar"; empty when `why` is the whole text
  std::string why;

  static Outcome at(std::string path) { return {std::move(path), {}, {}}; }
  static Outcome failed(std::string step, std::string why) { return {std::nullopt, std::move(step), std::move(why)}; }

  Result<std::string> answer(const std::string& asked) const {
    if (path) return *path;
    if (step.empty()) return err(why);
    return err("Erro ao " + step + " miniatura de '" + asked + "': " + why);
  }
};

Outcome produce(const Job& job) {
  // Made meanwhile, by a request answered just before this one was taken in: nothing to decode.
  if (made(job.out)) return Outcome::at(job.out);
  auto bytes = make(job.real);
  if (!bytes) return Outcome::failed("criar", bytes.error());
  if (!*bytes) return Outcome::at(job.real);
  if (auto d = thumbnails_dir(job.root, true); !d)
    return Outcome::failed("", "Erro ao criar diretório de miniaturas: " + d.error());
  if (auto s = write_file_atomically(job.out, **bytes); !s) return Outcome::failed("gravar", s.error());
  return Outcome::at(job.out);
}

// Threads of this module's own make the thumbnails, however many the grid asks for at once,
// each decode within its share of the budget, and hand the memory back to the system when they
// run out of work (the allocator would otherwise keep it in each thread's arena). A request
// waits here without a thread; one for a thumbnail already being made joins that one.
class Makers {
 public:
  using Done = std::function<void(Result<std::string>)>;

  void request(const Job& job, std::string asked, Done done) {
    bool first;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto& waiting = waiting_[job.out];
      first = waiting.empty();
      waiting.push_back(Waiter{std::move(asked), std::move(done)});
    }
    if (first) pool_.spawn([this, job] { finish(job.out, produce_guarded(job)); });
  }

 private:
  struct Waiter {
    std::string asked;
    Done done;
  };

  // A failure inside is the answer of every request waiting for it, as for any command.
  static Outcome produce_guarded(const Job& job) {
    try {
      return produce(job);
    } catch (const Panic& p) {
      return Outcome::failed("", "Erro interno: " + p.message());
    }
  }

  void finish(const std::string& out, const Outcome& outcome) {
    std::vector<Waiter> waiting;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = waiting_.find(out);
      waiting = std::move(it->second);
      waiting_.erase(it);
    }
    for (auto& w : waiting) w.done(outcome.answer(w.asked));
  }

  std::mutex m_;
  std::map<std::string, std::vector<Waiter>> waiting_;  // by the thumbnail's file
  // One per processor: a gallery opened for the first time waits on these alone.
  TaskPool pool_{std::clamp(std::thread::hardware_concurrency(), 1u, 8u), [] { ::malloc_trim(0); }};
};

Makers& makers() {
  static Makers* instance = new Makers();  // its threads live as long as the process
  return *instance;
}

// ---------------------------------------------------------------- the start's sweep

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

bool lower_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "<uuid>.<ext>", as the gallery and the backgrounds name their copies.
bool stored_name(std::string_view name) {
  if (name.size() < 38 || name[36] != '.' || !is_picture_extension(name.substr(37))) return false;
  for (size_t i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? name[i] != '-' : !lower_hex(name.substr(i, 1))) return false;
  }
  return true;
}

// "clock-bg.<ext>".
bool clock_name(std::string_view name) { return name.starts_with("clock-bg.") && is_picture_extension(name.substr(9)); }

// "<16 hex>.jpg", as thumbnail_name makes them.
bool thumbnail_file_name(std::string_view name) {
  return name.size() == 20 && name.ends_with(".jpg") && lower_hex(name.substr(0, 16));
}

}  // namespace

void thumbnail(const std::string& path, std::function<void(Result<std::string>)> done) {
  auto app = get_app_dir();
  if (!app) return done(Error{app.error()});
  auto root = canonical(*app);
  auto real = canonical(path);
  if (!root || !real || !inside(*real, *root)) return done(err("Imagem fora da pasta de dados: " + path));
  struct stat st {};
  if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !is_valid_image(*real)) {
    return done(err("Imagem inválida: " + path));
  }
  auto dir = thumbnails_dir(*root, false);
  if (!dir) return done(dir.error("Erro ao criar diretório de miniaturas: "));
  std::string out = *dir + "/" + thumbnail_name(*real, st);
  if (made(out)) return done(out);
  makers().request(Job{*root, *real, out}, path, std::move(done));
}

void remove_thumbnail_of(const std::string& path) {
  auto app = get_app_dir();
  if (!app) return;
  auto root = canonical(*app);
  auto real = canonical(path);
  struct stat st {};
  if (!root || !real || !inside(*real, *root) || ::stat(real->c_str(), &st) != 0) return;
  auto dir = thumbnails_dir(*root, false);
  if (dir) ::unlink((*dir + "/" + thumbnail_name(*real, st)).c_str());
}

std::optional<PictureSize> stated_size(const std::string& path) {
  File file = open_picture(path);
  if (!file) return std::nullopt;
  std::string ext = get_extension(path);
  if (ext == "jpg" || ext == "jpeg") return jpeg_size(file.get());
  if (ext == "png") return png_size(file.get());
  if (ext == "webp") return webp_size(file.get());
  return std::nullopt;
}

size_t remove_stale_files(std::chrono::seconds older_than) {
  auto app = get_app_dir();
  if (!app) return 0;
  auto root = canonical(*app);
  if (!root) return 0;
  Folder data(AT_FDCWD, root->c_str());
  if (!data.open()) return 0;
  const time_t cutoff = ::time(nullptr) - static_cast<time_t>(older_than.count());
  size_t removed = 0;
  auto remove_if_old = [&](const Folder& folder, const std::string& name, const struct stat& st) {
    if (S_ISREG(st.st_mode) && st.st_mtime <= cutoff && ::unlinkat(folder.fd(), name.c_str(), 0) == 0) ++removed;
  };

  // Copies left unfinished, and the thumbnails the pictures kept in the data folder have today.
  std::set<std::string> wanted;
  auto sweep = [&](const Folder& folder, const std::string& real_dir, bool (*ours)(std::string_view)) {
    if (!folder.open()) return;
    folder.for_each_entry([&](const std::string& name, const struct stat& entry) {
      if (auto target = temporary_target(name)) {
        if (ours(*target)) remove_if_old(folder, name, entry);
        return;
      }
      if (!is_valid_image(name)) return;
      if (S_ISREG(entry.st_mode)) {
        wanted.insert(thumbnail_name(real_dir + "/" + name, entry));
        return;
      }
      // A link shows what it leads to, and shares its thumbnail.
      struct stat st {};
      auto real = canonical(real_dir + "/" + name);
      if (real && inside(*real, *root) && ::stat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        wanted.insert(thumbnail_name(*real, st));
      }
    });
  };
  sweep(data, *root, clock_name);
  sweep(Folder(data.fd(), "images"), *root + "/images", stored_name);
  sweep(Folder(data.fd(), "backgrounds"), *root + "/backgrounds", stored_name);

  Folder thumbs(data.fd(), "thumbnails");
  if (thumbs.open()) {
    thumbs.for_each_entry([&](const std::string& name, const struct stat& entry) {
      auto target = temporary_target(name);
      if (target ? thumbnail_file_name(*target) : (thumbnail_file_name(name) && !wanted.contains(name))) {
        remove_if_old(thumbs, name, entry);
      }
    });
  }
  return removed;
}

}  // namespace cantrela::images
