#pragma once
// A thumbnail made from a picture's rows as they are decoded, written as a JPEG; and the grey
// square of a picture that is not decoded.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace cantrela::images {

// A thumbnail's shorter side, unless the picture is smaller; its longer side is at most
// kThumbnailMaxSide.
inline constexpr int kThumbnailSide = 256;
inline constexpr int kThumbnailMaxSide = 1024;

// The JPEG bytes of a thumbnail.
using Made = Result<std::string>;

// The thumbnail's size for a picture of w × h.
std::pair<int, int> thumbnail_size(int w, int h);

// `rgb` (rows `stride` bytes apart; 0: packed) as the thumbnail's JPEG.
Made write_jpeg(const unsigned char* rgb, int w, int h, int stride = 0);

// The thumbnail of a picture that is not decoded: a grey square.
Made placeholder();

// Shrinks a picture as its rows arrive, in any order: each pixel is added to the thumbnail's
// pixel it falls in, which ends as the average of its pixels. The whole picture is never held.
class Shrinker {
 public:
  // For a picture whose header states w × h: false when it is over the pixel budget.
  bool plan(uint64_t w, uint64_t h);
  int width() const { return tw_; }
  int height() const { return th_; }

  // What shrinking a picture decoded at dw × dh (at least the thumbnail's size) holds.
  size_t bytes(int dw, int dh) const;

  void start(int dw, int dh);

  // `count` RGB pixels of row y, at x0, x0 + dx, x0 + 2·dx …
  void add(int y, const unsigned char* rgb, int count, int x0 = 0, int dx = 1);

  Made finish();

 private:
  size_t row_cell(int y) const { return static_cast<size_t>(static_cast<uint64_t>(y) * th_ / dh_); }

  int tw_ = 0, th_ = 0, dw_ = 0, dh_ = 0;
  std::vector<uint32_t> column_cell_, column_count_;
  std::vector<uint32_t> sums_;
};

}  // namespace cantrela::images
