#pragma once
// What the program takes for a picture file by its name: its extension.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace cantrela::images {

// The extensions of the pictures taken in, as get_extension gives them.
inline constexpr std::array<std::string_view, 4> kPictureExtensions = {"jpg", "jpeg", "png", "webp"};

bool is_picture_extension(std::string_view lower_ext);

// The text after the last dot of the last component, unless the component only begins with
// that dot (".png") or is "..".
std::optional<std::string_view> extension_of(std::string_view path);

// The last component's extension in lower case; "jpg" when it has none (".png" has none).
std::string get_extension(std::string_view path);

// Whether the whole text ends in .jpg, .jpeg, .png or .webp, in any case.
bool is_valid_image(std::string_view path);

}  // namespace cantrela::images
