#include "images/thumbnails.hpp"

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

// The JPEG bytes of the shrunk picture, or nothing for a format stb does not read (webp).
Result<std::optional<std::string>> make(const std::string& path) {
  if (get_extension(path) == "webp") return std::optional<std::string>();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return err(std::strerror(errno));
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_file(f, &w, &h, &channels, 3));
  std::fclose(f);
  if (!pixels) {
    const char* why = stbi_failure_reason();
    return err(why ? why : "imagem ilegível");
  }
  double scale = std::min(1.0, static_cast<double>(kThumbnailSide) / std::min(w, h));
  scale = std::min(scale, static_cast<double>(kThumbnailMaxSide) / std::max(w, h));
  int tw = std::max(1, static_cast<int>(w * scale + 0.5));
  int th = std::max(1, static_cast<int>(h * scale + 0.5));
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
  std::string jpeg;
  if (!stbi_write_jpg_to_func(append_bytes, &jpeg, tw, th, 3, small.data(), 82)) {
    return err("falha ao gravar JPEG");
  }
  return std::optional<std::string>(std::move(jpeg));
}

// Decoding a photograph takes tens of megabytes for a moment. A few threads of this module's own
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
    unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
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
