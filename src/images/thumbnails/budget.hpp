#pragma once
// What decoding a picture for its thumbnail may take: its pixels, as its header states them, and
// its share of the memory that every decode under way shares.
#include <cstddef>
#include <cstdint>

namespace cantrela::images {

// Above this many pixels a picture is not decoded: its thumbnail is a plain grey square, and the
// gallery, the backgrounds and the clock refuse it. Far above any photograph a phone or a camera
// takes.
inline constexpr uint64_t kMaxPicturePixels = 128ull * 1024 * 1024;

// What the decoders of every thumbnail under way may hold at once. One picture alone may take
// all of it: a 48-megapixel progressive photograph (8000 × 6000 at 4:2:0, or 6000 × 4000 at
// 4:4:4) keeps 144 MB of coefficients while decoded. A picture that alone would need more gets
// the grey square; smaller ones decode side by side within it.
inline constexpr size_t kThumbnailMemory = 160u * 1024 * 1024;

// The width and height a picture's header states.
struct PictureSize {
  uint64_t width = 0, height = 0;
};

bool within_pixel_budget(uint64_t width, uint64_t height);

// One decode's share of the memory: taken once, waiting until it is free, and given back when
// the share ends, however the decode ends.
class Share {
 public:
  Share() = default;
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  ~Share();

  // False (at once) when `bytes` is more than the whole allowance.
  bool take(size_t bytes);

 private:
  size_t bytes_ = 0;
};

}  // namespace cantrela::images
