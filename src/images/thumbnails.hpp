#pragma once
// Small copies of the gallery's pictures for its grid: decoded once, shrunk and kept as JPEG
// files under "<data folder>/thumbnails", so that the page never decodes a whole photograph to
// draw a 150-pixel square.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace cantrela::images {

// A thumbnail's shorter side, unless the picture is smaller; its longer side is at most
// kThumbnailMaxSide.
inline constexpr int kThumbnailSide = 256;
inline constexpr int kThumbnailMaxSide = 1024;

// Above this many pixels (as the picture's header states them) a picture is not decoded: its
// thumbnail is a plain grey square, and the gallery, the backgrounds and the clock refuse it.
// Far above any photograph a phone or a camera takes.
inline constexpr uint64_t kMaxPicturePixels = 128ull * 1024 * 1024;

// What the decoders of every thumbnail under way may hold at once. One picture alone may take
// all of it: a 48-megapixel progressive photograph (8000 × 6000 at 4:2:0, or 6000 × 4000 at
// 4:4:4) keeps 144 MB of coefficients while decoded. A picture that alone would need more gets
// the grey square; smaller ones decode side by side within it.
inline constexpr size_t kThumbnailMemory = 160u * 1024 * 1024;

// Decoding work a picture may cost, in passes over all of its pixels: a JPEG may repeat a scan
// without end (the decoder only warns) and each scan walks its part of the picture again.
// Common progressive files take 5 to 10 such passes; one that needs more gets the grey square.
inline constexpr unsigned kMaxDecodePasses = 16;

// The thumbnail of `path`, a picture inside the data folder, given to `done`: made on the first
// request and then reused while the picture keeps its size and time of change. At once when it
// is made already or the request is refused; otherwise from the thumbnail makers' own threads,
// never holding the caller's meanwhile, requests for the same picture sharing one decode. A JPEG
// is read only as JPEG, a PNG only as PNG and a WebP only as WebP, whatever its bytes say. A
// picture above the size limit, the pixel budget, the memory or the decoding work it may take
// gets a grey square; an animated WebP is its own thumbnail when it is small, else the square. A
// path outside the data folder, or not a regular picture file, is refused, and so is a picture
// that cannot be read as its own type.
void thumbnail(const std::string& path, std::function<void(Result<std::string>)> done);

// Removes the thumbnail of the picture at `path` (called before the picture itself goes).
void remove_thumbnail_of(const std::string& path);

// The width and height the header of the picture at `path` states, read as the type its name
// declares (nothing is decoded); nothing when it is not a regular file that begins as a picture
// of that type.
struct PictureSize {
  uint64_t width = 0, height = 0;
};
std::optional<PictureSize> stated_size(const std::string& path);

// Run at start: removes what the program itself wrote and left unfinished (a copy or a thumbnail
// killed in the middle), in the data folder, images/, backgrounds/ and thumbnails/, and the
// thumbnails of pictures that are gone, when left longer than `older_than` ago. Each folder is
// entered only as a real folder of the data folder, never through a link. Gives how many went.
size_t remove_stale_files(std::chrono::seconds older_than = std::chrono::hours(1));

}  // namespace cantrela::images
