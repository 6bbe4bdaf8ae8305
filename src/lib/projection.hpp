#pragma once
// The projection window's life as the back end sees it: the parts shared by the commands,
// the window's event handler and the shell.
#include "base/result.hpp"
#include "lib/app.hpp"

namespace cantrela {

inline constexpr const char* kProjectionLabel = "projection";

// Hides the projection window, forgets the current slide and tells the pages
// ("projection-closed" with reason "hidden"). Fails only when hiding fails.
Status close_projection_window(App& app);

// Destroyed handler of a projection window the back end built.
void on_projection_window_destroyed(App& app);

// Back-end listeners of the projection page's handshake events.
void on_projection_painted(App& app, const Json& payload);
void on_projection_ready(App& app, const Json& payload);

}  // namespace cantrela
