/*
 * Judges pictures by name alone, never opening the file; the extension functions look at the last
 * path component, the validity test at the end of the whole text.
 */
#include "images/formats.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace cantrela::images {

bool is_picture_extension(std::string_view lower_ext) {
  return std::find(kPictureExtensions.begin(), kPictureExtensions.end(), lower_ext) != kPictureExtensions.end();
}

std::optional<std::string_view> extension_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::nullopt;
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // A name ending in a dot, such as "a.", gives an empty extension, not nullopt, so get_extension
  // returns "" and not "jpg".
  return name.substr(dot + 1);
}

std::string get_extension(std::string_view path) {
  auto ext = extension_of(path);
  return ext ? lower(*ext) : "jpg";
}

bool is_valid_image(std::string_view path) {
  // A NUL would end the name the system sees before the suffix tested here.
  if (path.find('\0') != std::string_view::npos) return false;
  std::string low = lower(path);
  return std::any_of(kPictureExtensions.begin(), kPictureExtensions.end(), [&](std::string_view ext) {
    // The size test comes first to keep the index in range: "jpg" alone fails it, "a.jpg" finds
    // its dot at index 1.
    return low.size() > ext.size() && low.ends_with(ext) && low[low.size() - ext.size() - 1] == '.';
  });
}

}  // namespace cantrela::images
