#pragma once
// The window icon: a PNG decoded to RGBA and resized with a three-lobe Lanczos filter.
#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "lib/host.hpp"

namespace cantrela {

// The decoder's message on failure.
Result<RgbaImage> decode_png_rgba(std::string_view bytes);

// Exactly width × height; the aspect ratio is not kept.
RgbaImage resize_lanczos3(const RgbaImage& image, uint32_t width, uint32_t height);

// The windows' icons from the page icon, decoded once: 32×32 for every window that sets none,
// 128×128 for the main window; both carry the decoder's message when it cannot be read.
struct WindowIcons {
  Result<RgbaImage> default_icon;
  Result<RgbaImage> main_icon;
};
WindowIcons make_window_icons(std::string_view png);

}  // namespace cantrela
