#pragma once
// The two bounds of a picture the program takes, its bytes and its pixels: the gallery, the
// projection backgrounds and the clock refuse a picture above either, its thumbnail is a plain
// grey square, and the pages are never given a larger file to read.
#include <cstdint>

namespace cantrela::images {

// Largest picture file (20 MiB, inclusive).
inline constexpr uint64_t kMaxImageBytes = 20971520;

// Above this many pixels a picture is not decoded. 128 megapixels as cameras count them (the
// figure the refusal states), far above any photograph a phone or a camera takes.
inline constexpr uint64_t kMaxPicturePixels = 128'000'000;

}  // namespace cantrela::images
