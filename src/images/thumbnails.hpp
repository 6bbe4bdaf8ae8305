#pragma once
// Small copies of the gallery's pictures for its grid: decoded once, shrunk and kept as JPEG
// files under "<data folder>/thumbnails", so that the page never decodes a whole photograph to
// draw a 150-pixel square.
#include <string>

#include "base/result.hpp"

namespace cantrela::images {

// A thumbnail's shorter side, unless the picture is smaller; its longer side is at most
// kThumbnailMaxSide.
inline constexpr int kThumbnailSide = 256;
inline constexpr int kThumbnailMaxSide = 1024;

// The absolute path of the thumbnail of `path`, a picture inside the data folder: made on the
// first request and then reused while the picture keeps its size and time of change. A picture
// that stb cannot decode by its format (webp) is its own thumbnail: its canonical path comes
// back. A path outside the data folder, or not a regular picture file, is refused.
Result<std::string> thumbnail(const std::string& path);

}  // namespace cantrela::images
