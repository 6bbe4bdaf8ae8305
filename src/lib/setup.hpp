#pragma once
// The set-up step's parts that need no window.
#include <cstdint>
#include <optional>
#include <string>

#include "lib/app.hpp"
#include "lib/icon.hpp"
#include "lib/state.hpp"

namespace cantrela {

// <executable folder>/resources/<rel>, or $CANTRELA_RESOURCE_DIR/<rel> when set.
Result<std::string> resource_path(const std::string& rel);

// Seed path, seed copy, connection and migrations, with their lines and texts. The error is
// the text the set-up step fails with.
Result<DbHandle> setup_database();

struct WindowFit {
  double screen_width, screen_height, scale;
  double window_width, window_height;
  std::string log_line;  // "[setup] Tela: …"
};

// The main window's size for a monitor of `width`×`height` physical pixels: at most 1200 × 800,
// and never more than `room`, so that its frame stays on the screen.
WindowFit fit_window(uint32_t width, uint32_t height, double scale, std::optional<Room> room = std::nullopt);

struct SetupInputs {
  std::string icon_png;           // the page icon carried in the executable
  bool has_default_icon = false;  // whether the definition gives windows a default icon
  // The main window's icon, made from `icon_png` beforehand; made here when absent.
  std::optional<Result<RgbaImage>> main_icon;
};

// The set-up step, run once on the main thread after the main window exists: database and
// DbState, telemetry, the main window's size, icon and close handler, the projection
// listeners. The error is the text start-up fails with.
Status run_setup_step(App& app, const SetupInputs& inputs);

}  // namespace cantrela
