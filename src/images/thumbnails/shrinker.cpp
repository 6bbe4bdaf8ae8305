/*
 * Turns decoded rows into an averaged thumbnail and encodes it as JPEG. The calls depend on each
 * other: plan fixes the thumbnail's size, start builds the column map and zeroed sums for the size
 * really decoded, add accumulates, and finish divides and encodes. A picture that plan turns down
 * has no size to start with.
 */
#include "images/thumbnails/shrinker.hpp"

#include <stb_image_write.h>

#include <algorithm>
#include <tuple>

#include "images/thumbnails/budget.hpp"

namespace cantrela::images {
namespace {

void append_bytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

std::pair<int, int> thumbnail_size(int w, int h) {
  // The shorter side sets the scale, then the longer one may lower it: 4000 × 3000 gives 341 ×
  // 256, but 8000 × 1000 would be 2048 wide and ends as 1024 × 128.
  double scale = std::min(1.0, static_cast<double>(kThumbnailSide) / std::min(w, h));
  scale = std::min(scale, static_cast<double>(kThumbnailMaxSide) / std::max(w, h));
  return {std::max(1, static_cast<int>(w * scale + 0.5)), std::max(1, static_cast<int>(h * scale + 0.5))};
}

Made write_jpeg(const unsigned char* rgb, int w, int h, int stride) {
  // The encoder takes no stride, so padded rows are packed first; the second call passes none and
  // goes straight to it.
  if (stride != 0 && stride != w * 3) {
    std::string packed;
    for (int y = 0; y < h; ++y)
      packed.append(reinterpret_cast<const char*>(rgb) + static_cast<size_t>(y) * stride, w * 3u);
    return write_jpeg(reinterpret_cast<const unsigned char*>(packed.data()), w, h);
  }
  std::string jpeg;
  if (!stbi_write_jpg_to_func(append_bytes, &jpeg, w, h, 3, rgb, 82)) return err("falha ao gravar JPEG");
  return jpeg;
}

Made placeholder() {
  static const Made made = [] {
    std::string grey(static_cast<size_t>(kThumbnailSide) * kThumbnailSide * 3, '\x80');
    return write_jpeg(reinterpret_cast<const unsigned char*>(grey.data()), kThumbnailSide, kThumbnailSide);
  }();
  return made;
}

bool Shrinker::plan(uint64_t w, uint64_t h) {
  if (!within_pixel_budget(w, h)) return false;
  std::tie(tw_, th_) = thumbnail_size(static_cast<int>(w), static_cast<int>(h));
  return true;
}

size_t Shrinker::bytes(int dw, int dh) const {
  return static_cast<size_t>(tw_) * th_ * 3 * (sizeof(uint32_t) + 2) +
         (static_cast<size_t>(dw) + tw_ + dh) * sizeof(uint32_t);
}

void Shrinker::start(int dw, int dh) {
  dw_ = dw;
  dh_ = dh;
  column_cell_.resize(static_cast<size_t>(dw));
  column_count_.assign(static_cast<size_t>(tw_), 0);
  for (int x = 0; x < dw; ++x) {
    // With 1000 columns onto 256, x = 3 falls in cell 0 and x = 4 in cell 1. Cells may cover
    // unequal numbers of columns, hence the counts.
    column_cell_[x] = static_cast<uint32_t>(static_cast<uint64_t>(x) * tw_ / dw);
    ++column_count_[column_cell_[x]];
  }
  sums_.assign(static_cast<size_t>(tw_) * th_ * 3, 0);
}

void Shrinker::add(int y, const unsigned char* rgb, int count, int x0, int dx) {
  uint32_t* row = &sums_[row_cell(y) * tw_ * 3];
  for (int i = 0, x = x0; i < count; ++i, x += dx, rgb += 3) {
    uint32_t* s = row + column_cell_[static_cast<size_t>(x)] * 3;
    s[0] += rgb[0];
    s[1] += rgb[1];
    s[2] += rgb[2];
  }
}

Made Shrinker::finish() {
  // A thumbnail's pixel sums at most (picture's pixels / thumbnail's pixels, rounded up on each
  // side) values of 255: far within 32 bits.
  std::vector<uint32_t> row_count(static_cast<size_t>(th_), 0);
  for (int y = 0; y < dh_; ++y) ++row_count[row_cell(y)];
  std::string rgb(sums_.size(), '\0');
  for (size_t r = 0, i = 0; r < row_count.size(); ++r) {
    for (size_t c = 0; c < column_count_.size(); ++c) {
      // The pixels that fell in this cell, at least 1 so that an empty cell divides safely. Adding
      // n / 2 rounds to nearest: a sum of 10 over 4 gives 3.
      const uint32_t n = std::max(1u, row_count[r] * column_count_[c]);
      for (int k = 0; k < 3; ++k, ++i) rgb[i] = static_cast<char>((sums_[i] + n / 2) / n);
    }
  }
  // Swapped, since clear() would keep the memory during the encoding; another picture needs start
  // again.
  std::vector<uint32_t>().swap(sums_);
  return write_jpeg(reinterpret_cast<const unsigned char*>(rgb.data()), tw_, th_);
}

}  // namespace cantrela::images
