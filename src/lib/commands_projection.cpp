// Projection commands. Those whose window code has not landed answer
// "Comando ainda não disponível" after decoding their arguments.
#include "lib/commands.hpp"

namespace cantrela::commands {

Result<Json> get_monitors(Call& c) { return c.not_available(); }

Result<Json> project_slide(Call& c) {
  c.text("monitor");
  c.text("title");
  c.text("content");
  c.opt_text("background");
  c.text("itemType");
  c.opt_text("titleColor");
  c.opt_text("lyricsColor");
  c.opt_text("titleFont");
  c.opt_number("titleSize");
  c.opt_text("titleWeight");
  c.opt_text("lyricsFont");
  c.opt_number("lyricsSize");
  c.opt_text("lyricsWeight");
  c.opt_text("projectionMode");
  c.opt_boolean("isFinished");
  c.opt_text("clockBgColor");
  c.opt_text("clockBackground");
  c.opt_text("clockPosition");
  c.opt_area("titleArea");
  c.opt_area("contentArea");
  c.opt_area("lyricsArea");
  c.opt_area("bibleTitleArea");
  c.opt_area("bibleContentArea");
  c.db();
  return c.not_available();
}

Result<Json> project_image(Call& c) {
  c.text("path");
  c.text("monitor");
  c.db();
  return c.not_available();
}

Result<Json> prewarm_projection(Call& c) {
  c.db();
  return c.not_available();
}

Result<Json> get_current_slide(Call& c) {
  auto& state = c.state<CurrentSlideState>("state");
  auto slide = state.lock();
  if (!slide) return err("Failed to lock state");
  return **slide ? Json(***slide) : Json(nullptr);
}

Result<Json> close_projection(Call& c) { return c.not_available(); }

Result<Json> reset_projection_window(Call& c) { return c.not_available(); }

}  // namespace cantrela::commands
