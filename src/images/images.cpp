#include "images/images.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/files.hpp"
#include "base/text.hpp"
#include "db/connection.hpp"
#include "images/formats.hpp"
#include "images/limits.hpp"
#include "images/pictures.hpp"
#include "images/thumbnail_files.hpp"

namespace cantrela::images {
namespace {

// Names and paths go into JSON as UTF-8; each invalid byte becomes U+FFFD.
std::string utf8_lossy(const std::string& s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  return to_utf8(to_u32(s));
}

bool has_status(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The chosen file, opened once: its status, its header and its copy all come from this
// descriptor, so a path swapped meanwhile changes nothing. Links are followed; a FIFO is not
// waited on.
struct Source {
  OwnedFd fd;
  struct stat st {};
};

Result<Source> open_source(const std::string& path) {
  Source s;
  s.fd = OwnedFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (s.fd.get() < 0 || ::fstat(s.fd.get(), &s.st) != 0) return err(os_error(errno));
  return s;
}

// Why a copy may not be kept: what the pages would have to decode (a picture whole, an
// animation every frame). Nothing when it may. `name_it`: the text names the path.
std::optional<std::string> refusal(const Admission& a, const std::string& path, bool name_it) {
  using Verdict = Admission::Verdict;
  const std::string quoted = "'" + path + "'";
  const std::string size = std::to_string(a.size.width) + " × " + std::to_string(a.size.height) + " pixels";
  switch (a.verdict) {
    case Verdict::taken:
    case Verdict::unchecked: return std::nullopt;
    case Verdict::unreadable:
      return "Imagem ilegível" + (name_it ? ": " + quoted : std::string()) +
             ". O arquivo não é um jpg, png ou webp válido.";
    case Verdict::too_many_pixels:
      return "Imagem muito grande: " + (name_it ? quoted + " tem " : std::string()) +
             (a.frames > 1 ? std::to_string(a.frames) + " quadros de " : std::string()) + size +
             ". Máximo 128 megapixels.";
    case Verdict::too_costly:
      return "Animação pesada demais" + (name_it ? ": " + quoted : std::string()) +
             ". Um de seus quadros pede memória demais para ser mostrado.";
  }
  return std::nullopt;
}

// The picture open in `source` copied to `dest`, kept only once its copy has passed the door: the
// bytes checked are the bytes stored, and no more than 20 MiB of them. `copy_error`: the text a
// failed copy starts with; a refusal is told in its own words.
Status take_in(const Source& source, const std::string& path, const std::string& dest, bool name_it,
               const std::string& copy_error) {
  auto copy = copy_beside(source.fd.get(), dest, kMaxImageBytes);
  if (!copy) return err(copy_error + copy.error());
  const Admission admission = admit_picture(copy->fd());
  if (admission.verdict == Admission::Verdict::unchecked) return err(copy_error + admission.why);
  if (auto why = refusal(admission, path, name_it)) return err(*why);
  if (auto s = copy->commit(); !s) return err(copy_error + s.error());
  return {};
}

// Removes clock-bg.<ext> for each accepted extension but `keep`.
Status remove_clock_backgrounds(const std::string& dir, std::string_view keep) {
  for (std::string_view ext : kPictureExtensions) {
    if (ext == keep) continue;
    std::string file = dir + "/clock-bg." + std::string(ext);
    if (!has_status(file)) continue;
    if (::unlink(file.c_str()) != 0) return err("Erro ao excluir background: " + os_error(errno));
  }
  return {};
}

}  // namespace

Json to_json(const ImageInfo& info) {
  Json j = Json::object();
  j["filename"] = info.filename;
  j["path"] = info.path;
  j["size"] = info.size;
  return j;
}

Json to_json(const std::vector<ImageInfo>& gallery) {
  Json a = Json::array();
  for (const auto& info : gallery) a.push_back(to_json(info));
  return a;
}

Result<std::string> get_images_dir() {
  auto app = get_app_dir();
  if (!app) return Error{app.error()};
  std::string dir = *app + "/images";
  // Whatever already stands there is used; a plain file fails later, when it is read.
  if (!has_status(dir)) {
    if (auto s = make_dirs(dir); !s) return s.error("Erro ao criar diretório de imagens: ");
  }
  return dir;
}

Result<std::vector<ImageInfo>> list_images_sync() {
  auto dir = get_images_dir();
  if (!dir) return Error{dir.error()};
  DIR* d = ::opendir(dir->c_str());
  if (!d) return err("Erro ao ler diretório de imagens: " + os_error(errno));
  std::vector<ImageInfo> out;
  std::string shown_dir = utf8_lossy(*dir);
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      int code = errno;
      if (code == 0) break;
      ::closedir(d);
      return err("Erro ao ler entrada: " + os_error(code));
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    auto ext = extension_of(name);
    if (!ext || !is_picture_extension(lower(*ext))) continue;
    std::string full = *dir + "/" + name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      int code = errno;
      ::closedir(d);
      return err("Erro ao ler metadata: " + os_error(code));
    }
    std::string shown = utf8_lossy(name);
    out.push_back(ImageInfo{shown, shown_dir + "/" + shown, static_cast<uint64_t>(st.st_size)});
  }
  ::closedir(d);
  std::stable_sort(out.begin(), out.end(),
                   [](const ImageInfo& a, const ImageInfo& b) { return a.filename < b.filename; });
  return out;
}

Result<std::vector<ImageInfo>> import_images(const std::vector<std::string>& paths) {
  auto dir = get_images_dir();
  if (!dir) return Error{dir.error()};
  for (const auto& path : paths) {
    if (!is_valid_image(path)) return err("Formato não suportado: " + path + ". Use jpg, png ou webp.");
    auto source = open_source(path);
    if (!source) return err("Erro ao ler metadata de '" + path + "': " + source.error());
    if (static_cast<uint64_t>(source->st.st_size) > kMaxImageBytes)
      return err("Imagem muito grande: '" + path + "'. Máximo 20MB.");
    std::string dest = *dir + "/" + new_uuid_v4() + "." + get_extension(path);
    if (auto s = take_in(*source, path, dest, true, "Erro ao copiar imagem '" + path + "': "); !s)
      return Error{s.error()};
  }
  return list_images_sync();
}

Result<std::vector<ImageInfo>> delete_image(const std::string& filename) {
  // "" and "." name the folder itself; a NUL would cut the name short.
  if (filename.empty() || filename == "." || filename.find('\0') != std::string::npos ||
      filename.find_first_of("/\\") != std::string::npos || filename.find("..") != std::string::npos) {
    return err("Nome de arquivo inválido");
  }
  // Only pictures: whatever the folder turns out to be (a link to the data folder, say), the
  // library or any other file is never deleted through it.
  auto ext = extension_of(filename);
  if (!ext || !is_picture_extension(lower(*ext))) return err("Nome de arquivo inválido");
  auto dir = get_images_dir();
  if (!dir) return Error{dir.error()};
  std::string file = *dir + "/" + filename;
  if (!has_status(file)) return list_images_sync();
  auto real_file = canonical_path(file);
  if (!real_file) return real_file.error("Erro ao resolver caminho: ");
  auto real_dir = canonical_path(*dir);
  if (!real_dir) return real_dir.error("Erro ao resolver diretório: ");
  if (!inside_folder(*real_file, *real_dir)) return err("Nome de arquivo inválido");
  // The picture takes its thumbnail along; a link leaves the thumbnail of what it leads to.
  if (struct stat st{}; ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) remove_thumbnail_of(file);
  // unlink, not remove: a folder named like a picture stays. The name itself goes: a link inside
  // the folder is removed, never the picture it leads to.
  if (::unlink(file.c_str()) != 0) {
    return err("Erro ao excluir imagem '" + filename + "': " + os_error(errno));
  }
  return list_images_sync();
}

Result<std::string> save_projection_background(const std::string& path) {
  if (!is_valid_image(path)) return err("Formato não suportado. Use jpg, png ou webp.");
  auto source = open_source(path);
  if (!source) return err("Erro ao ler metadata: " + source.error());
  if (static_cast<uint64_t>(source->st.st_size) > kMaxImageBytes) return err("Imagem muito grande. Máximo 20MB.");
  auto app = get_app_dir();
  if (!app) return Error{app.error()};
  std::string dir = *app + "/backgrounds";
  if (auto s = make_dirs(dir); !s) return s.error("Erro ao criar diretório backgrounds: ");
  std::string dest = dir + "/" + new_uuid_v4() + "." + get_extension(path);
  if (auto s = take_in(*source, path, dest, false, "Erro ao copiar imagem: "); !s) return Error{s.error()};
  return dest;
}

Result<std::string> save_clock_background(const std::string& path) {
  if (!is_valid_image(path)) return err("Formato não suportado. Use jpg, png ou webp.");
  auto app = get_app_dir();
  if (!app) return Error{app.error()};
  std::string ext = get_extension(path);
  std::string dest = *app + "/clock-bg." + ext;
  // The current picture chosen again: copying it onto itself would change nothing anyway.
  if (auto from = canonical_path(path), to = canonical_path(dest); from && to && *from == *to) return dest;
  auto source = open_source(path);
  if (!source) return err("Erro ao copiar imagem: " + source.error());
  // The page reads the clock picture whole, as it does the other pictures: the same limits.
  if (static_cast<uint64_t>(source->st.st_size) > kMaxImageBytes) return err("Imagem muito grande. Máximo 20MB.");
  // The new picture is in place before the old one goes, so a failed copy loses nothing.
  if (auto s = take_in(*source, path, dest, false, "Erro ao copiar imagem: "); !s) return Error{s.error()};
  if (auto s = remove_clock_backgrounds(*app, ext); !s) return Error{s.error()};
  return dest;
}

Status delete_clock_background_sync(const std::string& dir) { return remove_clock_backgrounds(dir, {}); }

Status delete_clock_background() {
  auto app = get_app_dir();
  if (!app) return Error{app.error()};
  return delete_clock_background_sync(*app);
}

}  // namespace cantrela::images
