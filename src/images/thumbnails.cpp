#include "images/thumbnails.hpp"

#include <limits.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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

// Decoding a photograph takes tens of megabytes for a moment: a few at a time, however many
// thumbnails the grid asks for at once.
class Gate {
 public:
  explicit Gate(unsigned n) : free_(n) {}
  void enter() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void leave() {
    {
      std::lock_guard<std::mutex> lock(m_);
      ++free_;
    }
    cv_.notify_one();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  unsigned free_;
};

Gate& decode_gate() {
  static Gate gate(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
  return gate;
}

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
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
  std::string small(static_cast<size_t>(tw) * th * 3, '\0');
  if (!stbir_resize_uint8(pixels.get(), w, h, 0, reinterpret_cast<unsigned char*>(small.data()), tw, th, 0, 3)) {
    return err("falha ao reduzir a imagem");
  }
  pixels.reset();
  std::string jpeg;
  if (!stbi_write_jpg_to_func(append_bytes, &jpeg, tw, th, 3, small.data(), 82)) {
    return err("falha ao gravar JPEG");
  }
  return std::optional<std::string>(std::move(jpeg));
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

  decode_gate().enter();
  auto bytes = make(*real);
  decode_gate().leave();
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
