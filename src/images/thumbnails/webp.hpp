#pragma once
// WebP pictures through libwebp: a thumbnail decoded at its own size by the library's scaling,
// in a child process held to its share of the memory; and the size the header states.
#include <cstdio>
#include <optional>

#include "images/thumbnails/budget.hpp"
#include "images/thumbnails/shrinker.hpp"

namespace cantrela::images {

// An animation is not decoded: a small one is its own thumbnail (nothing comes back), a larger
// one gets the grey square.
Made make_webp(FILE* file);

std::optional<PictureSize> webp_size(FILE* file);

}  // namespace cantrela::images
