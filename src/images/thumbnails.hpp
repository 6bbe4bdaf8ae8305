#pragma once
// Small copies of the gallery's pictures for its grid: decoded once, shrunk and kept as JPEG
// files under "<data folder>/thumbnails", so that the page never decodes a whole photograph to
// draw a 150-pixel square.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace cantrela::images {

// A thumbnail's shorter side, unless the picture is smaller; its longer side is at most
// kThumbnailMaxSide.
inline constexpr int kThumbnailSide = 256;
inline constexpr int kThumbnailMaxSide = 1024;

// Above this many pixels (as the picture's header states them) a picture is not decoded: its
// thumbnail is a plain grey square. Far above any photograph a phone or a camera takes (a
// 48-megapixel photograph passes with room to spare).
inline constexpr uint64_t kMaxPicturePixels = 128ull * 1024 * 1024;

// What the decoders of every thumbnail under way may hold at once. A picture that alone would
// need more (a progressive JPEG keeps all of its coefficients) gets the grey square too.
inline constexpr size_t kThumbnailMemory = 128u * 1024 * 1024;

// The absolute path of the thumbnail of `path`, a picture inside the data folder: made on the
// first request and then reused while the picture keeps its size and time of change. A JPEG is
// read only as JPEG and a PNG only as PNG, whatever its bytes say; a WebP is not decoded here
// (the page draws it): the picture itself comes back, once its header shows a size within the
// budget. A picture above the size limit or the pixel budget gets a grey square, decoded not at
// all. A path outside the data folder, or not a regular picture file, is refused, and so is a
// picture that cannot be read as its own type.
Result<std::string> thumbnail(const std::string& path);

// Removes the thumbnail of the picture at `path` (called before the picture itself goes).
void remove_thumbnail_of(const std::string& path);

// Run at start: removes the thumbnails of pictures that are gone, and the temporary files of
// writes that never finished (a copy killed in the middle), in the data folder, images/,
// backgrounds/ and thumbnails/, when left longer than `older_than` ago. Gives how many went.
size_t remove_stale_files(std::chrono::seconds older_than = std::chrono::hours(1));

}  // namespace cantrela::images
