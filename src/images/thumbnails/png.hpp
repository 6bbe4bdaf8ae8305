#pragma once
// PNG pictures through libpng: a thumbnail shrunk from the rows as they are read, interlaced
// ones pass by pass, within a share of the memory; and the size the header states.
#include <cstdio>
#include <optional>

#include "images/thumbnails/budget.hpp"
#include "images/thumbnails/shrinker.hpp"

namespace cantrela::images {

Made make_png(FILE* file);

std::optional<PictureSize> png_size(FILE* file);

}  // namespace cantrela::images
