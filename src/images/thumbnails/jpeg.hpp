#pragma once
// JPEG pictures through libjpeg: a thumbnail decoded at the smallest scale that gives it, within
// a share of the memory and a bound on the work; and the size the header states.
#include <cstdio>
#include <optional>

#include "images/thumbnails/budget.hpp"
#include "images/thumbnails/shrinker.hpp"

namespace cantrela::images {

// Decoding work a picture may cost, in passes over all of its pixels: a JPEG may repeat a scan
// without end (the decoder only warns) and each scan walks its part of the picture again.
// Common progressive files take 5 to 10 such passes; one that needs more gets the grey square.
inline constexpr unsigned kMaxDecodePasses = 16;

Made make_jpeg(FILE* file);

std::optional<PictureSize> jpeg_size(FILE* file);

}  // namespace cantrela::images
