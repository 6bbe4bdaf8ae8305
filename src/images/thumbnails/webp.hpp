#pragma once
// WebP pictures through libwebp: a thumbnail decoded at its own size by the library's scaling,
// in a child process held to its share of the memory; the size the header states; and whether an
// animation's frames can be shown at all.
#include <cstdio>
#include <optional>

#include "images/thumbnails/budget.hpp"
#include "images/thumbnails/shrinker.hpp"

namespace cantrela::images {

// An animation's thumbnail is made from its first frame, as a still picture's.
Made make_webp(FILE* file);

std::optional<PictureSize> webp_size(FILE* file);

// A still WebP: taken when within the pixel budget. An animation: its frames together within
// the budget, and each decoded (in a child process) within what a still frame of its size may
// take, since the page decodes every one of them.
Admission admit_webp(FILE* file);

}  // namespace cantrela::images
