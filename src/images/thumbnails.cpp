#include "images/thumbnails.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <limits.h>
#include <malloc.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "db/connection.hpp"
#include "images/images.hpp"

namespace cantrela::images {
namespace {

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

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// Each k × k block of an RGB picture averaged into one pixel (the ragged edge dropped).
std::string box_shrink(const unsigned char* in, int w, int h, int k) {
  int bw = w / k, bh = h / k;
  std::string out(static_cast<size_t>(bw) * bh * 3, '\0');
  std::vector<uint32_t> row(static_cast<size_t>(bw) * 3);
  const uint32_t area = static_cast<uint32_t>(k * k);
  for (int by = 0; by < bh; ++by) {
    std::fill(row.begin(), row.end(), 0u);
    for (int y = by * k; y < by * k + k; ++y) {
      const unsigned char* p = in + static_cast<size_t>(y) * w * 3;
      for (int bx = 0; bx < bw; ++bx) {
        uint32_t* acc = &row[static_cast<size_t>(bx) * 3];
        for (int x = 0; x < k; ++x, p += 3) {
          acc[0] += p[0];
          acc[1] += p[1];
          acc[2] += p[2];
        }
      }
    }
    auto* o = reinterpret_cast<unsigned char*>(&out[static_cast<size_t>(by) * bw * 3]);
    for (size_t i = 0; i < row.size(); ++i) o[i] = static_cast<unsigned char>((row[i] + area / 2) / area);
  }
  return out;
}

// The thumbnail's size for a picture of w × h.
std::pair<int, int> thumbnail_size(int w, int h) {
  double scale = std::min(1.0, static_cast<double>(kThumbnailSide) / std::min(w, h));
  scale = std::min(scale, static_cast<double>(kThumbnailMaxSide) / std::max(w, h));
  return {std::max(1, static_cast<int>(w * scale + 0.5)), std::max(1, static_cast<int>(h * scale + 0.5))};
}

Result<std::optional<std::string>> write_jpeg(const unsigned char* rgb, int w, int h, int stride) {
  std::string packed;
  if (stride != w * 3) {
    packed.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) std::memcpy(&packed[static_cast<size_t>(y) * w * 3], rgb + static_cast<size_t>(y) * stride, static_cast<size_t>(w) * 3);
    rgb = reinterpret_cast<const unsigned char*>(packed.data());
  }
  std::string jpeg;
  if (!stbi_write_jpg_to_func(append_bytes, &jpeg, w, h, 3, rgb, 82)) return err("falha ao gravar JPEG");
  return std::optional<std::string>(std::move(jpeg));
}

// GTK's picture loader decodes a JPEG straight at a fraction of its size (the decoder skips the
// detail it would throw away), several times cheaper than a whole decode: nothing when it cannot.
std::optional<Result<std::optional<std::string>>> make_scaled(const std::string& path) {
  int w = 0, h = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &w, &h) || w <= 0 || h <= 0) return std::nullopt;
  auto [tw, th] = thumbnail_size(w, h);
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(path.c_str(), tw, th, FALSE, &error);
  if (!pixbuf) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)> owned(pixbuf, g_object_unref);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return std::nullopt;
  }
  int pw = gdk_pixbuf_get_width(pixbuf), ph = gdk_pixbuf_get_height(pixbuf);
  int n = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const unsigned char* px = gdk_pixbuf_read_pixels(pixbuf);
  if (n == 3) return write_jpeg(px, pw, ph, stride);
  // With an alpha channel: its colour only, as the whole decode below takes it.
  std::string rgb(static_cast<size_t>(pw) * ph * 3, '\0');
  for (int y = 0; y < ph; ++y) {
    const unsigned char* row = px + static_cast<size_t>(y) * stride;
    for (int x = 0; x < pw; ++x) std::memcpy(&rgb[(static_cast<size_t>(y) * pw + x) * 3], row + x * n, 3);
  }
  return write_jpeg(reinterpret_cast<const unsigned char*>(rgb.data()), pw, ph, pw * 3);
}

// The JPEG bytes of the shrunk picture, or nothing for a format stb does not read (webp).
Result<std::optional<std::string>> make(const std::string& path) {
  if (get_extension(path) == "webp") return std::optional<std::string>();
  if (auto made = make_scaled(path)) return std::move(*made);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return err(std::strerror(errno));
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_file(f, &w, &h, &channels, 3));
  std::fclose(f);
  if (!pixels) {
    const char* why = stbi_failure_reason();
    return err(why ? why : "imagem ilegível");
  }
  auto [tw, th] = thumbnail_size(w, h);
  // A plain average over whole blocks first (cheap), so that the filter runs on a small picture.
  int k = std::max(1, std::min(w / tw, h / th));
  std::string boxed = box_shrink(pixels.get(), w, h, k);
  pixels.reset();
  int bw = w / k, bh = h / k;
  std::string small(static_cast<size_t>(tw) * th * 3, '\0');
  if (!stbir_resize_uint8(reinterpret_cast<const unsigned char*>(boxed.data()), bw, bh, 0,
                          reinterpret_cast<unsigned char*>(small.data()), tw, th, 0, 3)) {
    return err("falha ao reduzir a imagem");
  }
  return write_jpeg(reinterpret_cast<const unsigned char*>(small.data()), tw, th, tw * 3);
}

// Decoding a photograph takes tens of megabytes for a moment. Threads of this module's own
// do it, however many thumbnails the grid asks for at once, and hand the memory back to the
// system when they run out of work (the allocator would otherwise keep it in each thread's
// arena).
class Makers {
 public:
  using Made = Result<std::optional<std::string>>;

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

}  // namespace

Result<std::string> thumbnail(const std::string& path) {
  auto app = get_app_dir();
  if (!app) return Error{app.error()};
  auto root = canonical(*app);
  auto real = canonical(path);
  if (!root || !real || !inside(*real, *root)) return err("Imagem fora da pasta de dados: " + path);
  struct stat st{};
  if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !is_valid_image(*real)) {
    return err("Imagem inválida: " + path);
  }

  std::string dir = *root + "/thumbnails";
  char name[64];
  std::snprintf(name, sizeof name, "%016llx.jpg",
                static_cast<unsigned long long>(fnv1a(*real + '\n' + std::to_string(st.st_size) + '\n' +
                                                      std::to_string(st.st_mtim.tv_sec) + '.' +
                                                      std::to_string(st.st_mtim.tv_nsec))));
  std::string out = dir + "/" + name;
  struct stat made{};
  if (::stat(out.c_str(), &made) == 0 && S_ISREG(made.st_mode) && made.st_size > 0) return out;

  auto bytes = makers().make_now(*real);
  if (!bytes) return err("Erro ao criar miniatura de '" + path + "': " + bytes.error());
  if (!*bytes) return *real;
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    return err("Erro ao criar diretório de miniaturas: " + std::string(std::strerror(errno)));
  }
  if (auto s = write_file_atomically(out, **bytes); !s) {
    return err("Erro ao gravar miniatura de '" + path + "': " + s.error());
  }
  return out;
}

}  // namespace cantrela::images
