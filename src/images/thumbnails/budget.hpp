#pragma once
// What decoding a picture for its thumbnail may take: its pixels, as its header states them, and
// its share of the memory that every decode under way shares.
#include <cstddef>
#include <cstdint>
#include <string>

namespace cantrela::images {

// What the decoders of every thumbnail under way may hold at once. One picture alone may take
// all of it: a 48-megapixel progressive photograph (8000 × 6000 at 4:2:0, or 6000 × 4000 at
// 4:4:4) keeps 144 MB of coefficients while decoded. A picture that alone would need more gets
// the grey square; smaller ones decode side by side within it.
inline constexpr size_t kThumbnailMemory = 160u * 1024 * 1024;

// The width and height a picture's header states.
struct PictureSize {
  uint64_t width = 0, height = 0;
};

// Whether a picture of that size has pixels, and no more than kMaxPicturePixels (limits.hpp).
bool within_pixel_budget(uint64_t width, uint64_t height);

// Whether a picture may come in (the gallery, a background, the clock): the pages decode it
// whole, each frame of an animation.
struct Admission {
  enum class Verdict {
    taken,
    unreadable,       // none of the three types, or damaged
    too_many_pixels,  // its frames together above the budget
    too_costly,       // a frame whose decoding would take more memory than its size allows
    unchecked,        // the check itself failed (`why`: the system's text)
  };
  Verdict verdict = Verdict::unreadable;
  PictureSize size;     // as its header states (an animation's canvas)
  uint64_t frames = 1;  // an animation's
  std::string why;
};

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
