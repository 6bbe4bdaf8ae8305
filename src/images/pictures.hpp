#pragma once
// A picture file read as the type its first bytes show: JPEG, PNG or WebP, whatever its name
// says (a picture saved from the web is often named as another type). Nothing else ever decodes
// it.
#include <string>

#include "images/thumbnails/budget.hpp"
#include "images/thumbnails/shrinker.hpp"

namespace cantrela::images {

// Whether the picture open at `fd` may come in, read from its start.
Admission admit_picture(int fd);

// The bytes of its thumbnail: a grey square, not read at all, above the size limit; otherwise
// what its type's decoder makes of it.
Made make_thumbnail(const std::string& path);

}  // namespace cantrela::images
