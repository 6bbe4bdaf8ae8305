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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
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
#include "base/text.hpp"
#include "db/connection.hpp"
#include "images/images.hpp"

namespace cantrela::images {
namespace {

// The JPEG bytes of a thumbnail; nothing when the picture is its own thumbnail (WebP).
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

Made write_jpeg(const unsigned char* rgb, int w, int h) {
  std::string jpeg;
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
    if (w == 0 || h == 0 || w * h > kMaxPicturePixels) return false;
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

struct JpegFailure {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpeg_failed(j_common_ptr c) {
  auto* failure = reinterpret_cast<JpegFailure*>(c->err);
  c->err->format_message(c, failure->text);
  longjmp(failure->jump, 1);
}

// Warnings (a damaged stretch of data, drawn grey) are not printed.
void jpeg_quiet(j_common_ptr) {}

// Every object with a destructor lives outside the stretch a failure jumps across.
Made make_jpeg(FILE* file) {
  jpeg_decompress_struct cinfo{};
  JpegFailure failure{};
  Shrinker shrink;
  Share share;
  std::vector<unsigned char> row, rgb;
  cinfo.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = jpeg_failed;
  failure.mgr.output_message = jpeg_quiet;
  if (setjmp(failure.jump)) {
    bool over_budget = failure.mgr.msg_code == JERR_NO_BACKING_STORE;
    jpeg_destroy_decompress(&cinfo);
    if (over_budget) return placeholder();
    return err(failure.text);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  if (!shrink.plan(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return placeholder();
  }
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
    jpeg_destroy_decompress(&cinfo);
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

// ---------------------------------------------------------------- PNG

void png_failed(png_structp png, png_const_charp message) {
  // Into the caller's text: no object of this frame is left behind by the jump.
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

Made make_png(FILE* file) {
  std::string why;
  Shrinker shrink;
  Share share;
  std::vector<unsigned char> row;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &why, png_failed, png_quiet);
  if (!png) return err("falha ao iniciar o leitor de PNG");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return err("falha ao iniciar o leitor de PNG");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return err(why);
  }
  png_init_io(png, file);
  // Compressed text and colour profiles are not needed for a thumbnail: never inflated.
  static const png_byte skipped[] = "iCCP\0iTXt\0zTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, 3);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
  if (!shrink.plan(w, h)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return placeholder();
  }
  // Eight-bit RGB whatever is stored; an alpha channel's colour only.
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_palette_to_rgb(png);
  png_set_expand_gray_1_2_4_to_8(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    return err("PNG de formato inesperado");
  }
  // The reader's own rows (the stored one, the one before it, the widest transformed one).
  const size_t working = static_cast<size_t>(w) * 8 * 3 + (1u << 20);
  if (!share.take(working + static_cast<size_t>(w) * 3 + shrink.bytes(static_cast<int>(w), static_cast<int>(h)))) {
    png_destroy_read_struct(&png, &info, nullptr);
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
  png_destroy_read_struct(&png, &info, nullptr);
  return shrink.finish();
}

// ---------------------------------------------------------------- WebP

uint32_t le(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Not decoded here: the page draws it. Its header must state a size within the budget.
Made check_webp(FILE* file) {
  unsigned char head[30];
  if (std::fread(head, 1, sizeof head, file) != sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WEBP", 4) != 0) {
    return err("cabeçalho WebP ilegível");
  }
  const unsigned char* data = head + 20;
  uint64_t w = 0, h = 0;
  if (std::memcmp(head + 12, "VP8 ", 4) == 0 && data[3] == 0x9d && data[4] == 0x01 && data[5] == 0x2a) {
    w = le(data + 6, 2) & 0x3fff;
    h = le(data + 8, 2) & 0x3fff;
  } else if (std::memcmp(head + 12, "VP8L", 4) == 0 && data[0] == 0x2f) {
    uint32_t bits = le(data + 1, 4);
    w = (bits & 0x3fff) + 1;
    h = ((bits >> 14) & 0x3fff) + 1;
  } else if (std::memcmp(head + 12, "VP8X", 4) == 0) {
    w = le(data + 4, 3) + 1ull;
    h = le(data + 7, 3) + 1ull;
  } else {
    return err("cabeçalho WebP ilegível");
  }
  if (w == 0 || h == 0 || w * h > kMaxPicturePixels) return placeholder();
  return std::optional<std::string>();
}

// The thumbnail of a picture, decoded only as the type its name declares.
Made make(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err(os_error(errno));
  // Larger than any picture the program takes in: not read at all.
  if (static_cast<uint64_t>(st.st_size) > kMaxImageBytes) return placeholder();
  std::string ext = get_extension(path);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rbe"), std::fclose);
  if (!file) return err(os_error(errno));
  if (ext == "jpg" || ext == "jpeg") return make_jpeg(file.get());
  if (ext == "png") return make_png(file.get());
  if (ext == "webp") return check_webp(file.get());
  return err("formato não suportado");
}

// Threads of this module's own make the thumbnails, however many the grid asks for at once,
// each decode within its share of the budget, and hand the memory back to the system when they
// run out of work (the allocator would otherwise keep it in each thread's arena).
class Makers {
 public:
  Made make_now(const std::string& path) {
    std::promise<Made> promise;
    auto future = promise.get_future();
    {
      std::lock_guard<std::mutex> lock(m_);
      if (!started_) start();
      queue_.push_back(Job{path, std::move(promise)});
    }
    cv_.notify_one();
    return future.get();
  }

 private:
  struct Job {
    std::string path;
    std::promise<Made> done;
  };

  void start() {
    started_ = true;
    // One per processor: a gallery opened for the first time waits on these alone.
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned i = 0; i < n; ++i) std::thread([this] { run(); }).detach();
  }

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job.done.set_value(make(job.path));
      bool idle;
      {
        std::lock_guard<std::mutex> lock(m_);
        idle = queue_.empty();
      }
      if (idle) ::malloc_trim(0);
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  bool started_ = false;
};

Makers& makers() {
  static Makers* instance = new Makers();  // its threads live as long as the process
  return *instance;
}

// Each entry of a folder with its own status (a link's, not what it leads to).
void for_each_entry(const std::string& dir, const std::function<void(const std::string&, const struct stat&)>& fn) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) fn(name, st);
  }
  ::closedir(d);
}

// A real folder (not a link to one).
bool real_dir(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<std::string> thumbnail(const std::string& path) {
  auto app = get_app_dir();
  if (!app) return Error{app.error()};
  auto root = canonical(*app);
  auto real = canonical(path);
  if (!root || !real || !inside(*real, *root)) return err("Imagem fora da pasta de dados: " + path);
  struct stat st {};
  if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !is_valid_image(*real)) {
    return err("Imagem inválida: " + path);
  }

  auto dir = thumbnails_dir(*root, false);
  if (!dir) return dir.error("Erro ao criar diretório de miniaturas: ");
  std::string out = *dir + "/" + thumbnail_name(*real, st);
  struct stat made {};
  if (::stat(out.c_str(), &made) == 0 && S_ISREG(made.st_mode) && made.st_size > 0) return out;

  auto bytes = makers().make_now(*real);
  if (!bytes) return err("Erro ao criar miniatura de '" + path + "': " + bytes.error());
  if (!*bytes) return *real;
  if (auto d = thumbnails_dir(*root, true); !d) return d.error("Erro ao criar diretório de miniaturas: ");
  if (auto s = write_file_atomically(out, **bytes); !s) {
    return err("Erro ao gravar miniatura de '" + path + "': " + s.error());
  }
  return out;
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

size_t remove_stale_files(std::chrono::seconds older_than) {
  auto app = get_app_dir();
  if (!app) return 0;
  auto root = canonical(*app);
  if (!root) return 0;
  const time_t cutoff = ::time(nullptr) - static_cast<time_t>(older_than.count());
  size_t removed = 0;
  auto remove_if_old = [&](const std::string& file, const struct stat& st) {
    if (S_ISREG(st.st_mode) && st.st_mtime <= cutoff && ::unlink(file.c_str()) == 0) ++removed;
  };

  // The thumbnails the pictures kept in the data folder have today.
  std::set<std::string> wanted;
  for (const std::string& dir : {*root, *root + "/images", *root + "/backgrounds"}) {
    if (!real_dir(dir)) continue;
    for_each_entry(dir, [&](const std::string& name, const struct stat& entry) {
      if (is_temporary_name(name)) {
        remove_if_old(dir + "/" + name, entry);
        return;
      }
      if (!is_valid_image(name)) return;
      struct stat st {};
      auto real = canonical(dir + "/" + name);
      if (real && inside(*real, *root) && ::stat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        wanted.insert(thumbnail_name(*real, st));
      }
    });
  }
  auto thumbs = thumbnails_dir(*root, false);
  if (thumbs && real_dir(*thumbs)) {
    for_each_entry(*thumbs, [&](const std::string& name, const struct stat& entry) {
      if (is_temporary_name(name) || !wanted.contains(name)) remove_if_old(*thumbs + "/" + name, entry);
    });
  }
  return removed;
}

}  // namespace cantrela::images
