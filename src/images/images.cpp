#include "images/images.hpp"

#include <dirent.h>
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

// Why a regular file may not be taken in as a picture: its header is not one of its type's, or it
// states more pixels than the budget (the pages decode a picture whole). Nothing when it may, or
// when it is no regular file (the copy refuses that with its own error). `name_it`: the text
// names the path.
std::optional<std::string> pixel_refusal(const std::string& path, const struct stat& st, bool name_it) {
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const std::string quoted = "'" + path + "'";
  auto size = stated_size(path);
  if (!size) {
    return "Imagem ilegível" + (name_it ? ": " + quoted : std::string()) +
           ". O arquivo não é um jpg, png ou webp válido.";
  }
  if (size->width * size->height <= kMaxPicturePixels) return std::nullopt;
  return "Imagem muito grande: " + (name_it ? quoted + " tem " : std::string()) + std::to_string(size->width) + " × " +
         std::to_string(size->height) + " pixels. Máximo 128 megapixels.";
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
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return err("Erro ao ler metadata de '" + path + "': " + os_error(errno));
    if (static_cast<uint64_t>(st.st_size) > kMaxImageBytes)
      return err("Imagem muito grande: '" + path + "'. Máximo 20MB.");
    if (auto why = pixel_refusal(path, st, true)) return err(*why);
    std::string dest = *dir + "/" + new_uuid_v4() + "." + get_extension(path);
    if (auto s = copy_file_atomically(path, dest); !s) return err("Erro ao copiar imagem '" + path + "': " + s.error());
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
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err("Erro ao ler metadata: " + os_error(errno));
  if (static_cast<uint64_t>(st.st_size) > kMaxImageBytes) return err("Imagem muito grande. Máximo 20MB.");
  if (auto why = pixel_refusal(path, st, false)) return err(*why);
  auto app = get_app_dir();
  if (!app) return Error{app.error()};
  std::string dir = *app + "/backgrounds";
  if (auto s = make_dirs(dir); !s) return s.error("Erro ao criar diretório backgrounds: ");
  std::string dest = dir + "/" + new_uuid_v4() + "." + get_extension(path);
  if (auto s = copy_file_atomically(path, dest); !s) return s.error("Erro ao copiar imagem: ");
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
  // The page reads the clock picture whole, as it does the other pictures: the same limits.
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0) {
    if (static_cast<uint64_t>(st.st_size) > kMaxImageBytes) return err("Imagem muito grande. Máximo 20MB.");
    if (auto why = pixel_refusal(path, st, false)) return err(*why);
  }
  // The new picture is in place before the old one goes, so a failed copy loses nothing.
  if (auto s = copy_file_atomically(path, dest, kMaxImageBytes); !s) return s.error("Erro ao copiar imagem: ");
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
