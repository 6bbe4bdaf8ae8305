/*
 * Decodes an encoded image to four bytes per pixel and resamples it in two one-dimensional passes,
 * rows first and then columns. The taps helper works out, once per axis, which source samples feed
 * each output sample and with what weight, and the resize applies those lists to every row and
 * column. Values stay in floating point between the passes, so rounding happens once, at the end.
 * A decoding failure travels as an error Result and nothing is resized.
 */
#include "lib/icon.hpp"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace cantrela {
namespace {

double sinc(double x) {
  // The limit at zero: the division below would give 0/0, a NaN that spreads through the weight
  // sum.
  if (x == 0.0) return 1.0;
  double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }

// weights[k] belongs to source sample first + k.
struct Tap {
  int first;
  std::vector<double> weights;
};

// Weights of each output sample along one axis; when shrinking, the kernel is stretched so
// every source pixel contributes.
std::vector<Tap> taps(uint32_t in, uint32_t out) {
  double ratio = static_cast<double>(in) / out;
  double scale = std::max(ratio, 1.0);
  double support = 3.0 * scale;
  std::vector<Tap> result(out);
  for (uint32_t i = 0; i < out; ++i) {
    // Sample centres lie at half-integers: shrinking 128 to 32 gives ratio 4 and support 12, so
    // output 0 is centred at 2.0 and reads samples 0 to 14.
    double center = (i + 0.5) * ratio;
    int lo = std::max(0, static_cast<int>(std::floor(center - support)));
    int hi = std::min(static_cast<int>(in) - 1, static_cast<int>(std::ceil(center + support)));
    Tap t{lo, {}};
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      double w = lanczos3((j + 0.5 - center) / scale);
      t.weights.push_back(w);
      sum += w;
    }
    // Clipping the kernel at an image edge changes its sum; dividing by it keeps a flat colour
    // unchanged there.
    if (sum != 0)
      for (double& w : t.weights) w /= sum;
    result[i] = std::move(t);
  }
  return result;
}

}  // namespace

Result<RgbaImage> decode_png_rgba(std::string_view bytes) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &w, &h, &channels, 4);
  if (!data) {
    const char* why = stbi_failure_reason();
    return err(why ? why : "unknown image format");
  }
  RgbaImage img;
  img.width = static_cast<uint32_t>(w);
  img.height = static_cast<uint32_t>(h);
  // Copied before the decoder's buffer is freed. The stride is the 4 channels requested above,
  // whatever count the source had.
  img.pixels.assign(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  return img;
}

RgbaImage resize_lanczos3(const RgbaImage& image, uint32_t width, uint32_t height) {
  RgbaImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  // An empty side would leave taps dividing by zero or the passes with no pixels to read.
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;

  // Horizontal pass into floating point, then vertical pass into bytes.
  auto hx = taps(image.width, width);
  std::vector<double> mid(static_cast<size_t>(width) * image.height * 4);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = &image.pixels[static_cast<size_t>(y) * image.width * 4];
    for (uint32_t x = 0; x < width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      const Tap& t = hx[x];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const uint8_t* p = row + static_cast<size_t>(t.first + k) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weights[k];
      }
      for (int c = 0; c < 4; ++c) mid[(static_cast<size_t>(y) * width + x) * 4 + c] = acc[c];
    }
  }
  auto vy = taps(image.height, height);
  for (uint32_t y = 0; y < height; ++y) {
    const Tap& t = vy[y];
    for (uint32_t x = 0; x < width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const double* p = &mid[(static_cast<size_t>(t.first + k) * width + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weights[k];
      }
      for (int c = 0; c < 4; ++c) {
        // The kernel has negative lobes, so a sharp edge can overshoot: 260.3 becomes 255 and -4
        // becomes 0.
        out.pixels[(static_cast<size_t>(y) * width + x) * 4 + c] =
            static_cast<uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
      }
    }
  }
  return out;
}

WindowIcons make_window_icons(std::string_view png) {
  auto decoded = decode_png_rgba(png);
  if (!decoded) return {Error{decoded.error()}, Error{decoded.error()}};
  return {resize_lanczos3(*decoded, 32, 32), resize_lanczos3(*decoded, 128, 128)};
}

}  // namespace cantrela
