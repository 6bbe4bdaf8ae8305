#pragma once
// A picture file read as the type its name declares: a JPEG only as JPEG, a PNG only as PNG and a
// WebP only as WebP, whatever its bytes say (nothing else ever decodes it).
#include <optional>
#include <string>

#include "images/thumbnails/budget.hpp"
#include "images/thumbnails/shrinker.hpp"

namespace cantrela::images {

// The width and height the picture's header states (nothing is decoded); nothing when it is not
// a regular file that begins as a picture of its type.
std::optional<PictureSize> stated_size(const std::string& path);

// The bytes of its thumbnail: a grey square, not read at all, above the size limit; otherwise
// what its type's decoder makes of it.
Made make_thumbnail(const std::string& path);

}  // namespace cantrela::images
