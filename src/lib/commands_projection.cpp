// Projection commands. The slide commands answer "Comando ainda não disponível" after
// decoding their arguments until the projection work lands.
#include <cstdio>

#include "base/log.hpp"
#include "db/settings.hpp"
#include "lib/commands.hpp"
#include "lib/monitors.hpp"
#include "lib/projection.hpp"

namespace cantrela {

Status close_projection_window(App& app) {
  out_line("[projection] close_projection chamado");
  Host& host = app.host();
  if (host.has_window(kProjectionLabel)) {
    (void)host.set_fullscreen(kProjectionLabel, false);
    (void)host.set_always_on_top(kProjectionLabel, false);
    if (auto s = host.hide_window(kProjectionLabel); !s) return s;
  }
  if (auto* slide = app.try_state<CurrentSlideState>()) {
    if (auto guard = slide->lock()) **guard = std::nullopt;
  }
  host.emit("projection-closed", Json{{"reason", "hidden"}});
  out_line("[projection] Projeção fechada com sucesso");
  return {};
}

void on_projection_window_destroyed(App& app) {
  {
    auto ready = app.states().try_get<ProjectionReadyState>()->lock_anyway();
    ready->ready = false;
    ready->pending.reset();
  }
  bool suppressed;
  {
    auto suppress = app.states().try_get<SuppressClosedEvent>()->lock_anyway();
    suppressed = *suppress;
    *suppress = false;
  }
  if (suppressed) return;
  out_line("[projection] Janela de projeção destruída, emitindo evento projection-closed");
  auto monitor = app.states().try_get<CurrentMonitorState>()->lock_anyway();
  monitor->clear();
  app.host().emit("projection-closed", Json{{"reason", "destroyed"}});
}

// Their bodies come with the projection handshake.
void on_projection_painted(App&, const Json&) {}
void on_projection_ready(App&, const Json&) {}

namespace commands {

Result<Json> get_monitors(Call& c) {
  auto monitors = c.app().host().available_monitors();
  if (!monitors) return Error{monitors.error()};
  Json list = Json::array();
  for (size_t i = 0; i < monitors->size(); ++i) list.push_back(monitor_info((*monitors)[i], i));
  return list;
}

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
  App& app = c.app();
  Host& host = app.host();
  DbHandle db = c.db();
  if (host.has_window(kProjectionLabel)) {
    out_line("[projection] prewarm: janela já existe, ignorando");
    return Json(nullptr);
  }
  out_line("[projection] prewarm: criando janela pré-aquecida");

  std::optional<std::string> last_monitor;
  if (auto guard = db->lock()) {
    if (auto settings = get_all_settings(**guard)) {
      if (auto it = settings->find("last_projected_monitor"); it != settings->end()) last_monitor = it->second;
    }
  }

  WindowSpec def;
  def.label = kProjectionLabel;
  def.url = "index.html#/projection";
  def.title = "Cantrela.app — Projeção";
  def.resizable = false;
  def.visible = false;
  def.decorations = false;

  std::optional<std::pair<std::string, PlatformMonitor>> target;
  if (auto monitors = host.available_monitors(); monitors && !monitors->empty()) {
    for (size_t i = 0; i < monitors->size(); ++i) {
      std::string name = monitor_name((*monitors)[i], i);
      if (!last_monitor || name == *last_monitor) {
        target.emplace(name, (*monitors)[i]);
        break;
      }
    }
  }
  if (target) {
    const PlatformMonitor& m = target->second;
    char line[512];
    std::snprintf(line, sizeof line, "[projection] Pré-aquecendo projeção no monitor '%s' em (%d, %d), tamanho %ux%u",
                  target->first.c_str(), m.x, m.y, m.width, m.height);
    out_line(line);
    def.x = m.x / m.scale_factor;
    def.y = m.y / m.scale_factor;
    def.width = m.width / m.scale_factor;
    def.height = m.height / m.scale_factor;
  }

  if (auto s = host.build_window(def, [&app](WindowEvent e) {
        if (e == WindowEvent::Destroyed) on_projection_window_destroyed(app);
      });
      !s) {
    out_line("[projection] ERRO ao construir janela prewarm: " + s.error());
    return Error{s.error()};
  }
  out_line("[projection] prewarm: janela construída com sucesso");
  if (target && !target->first.empty()) {
    *c.state<CurrentMonitorState>("state").lock_anyway() = target->first;
  }
  out_line("[projection] Janela de projeção pré-aquecida (invisível)");
  return Json(nullptr);
}

Result<Json> get_current_slide(Call& c) {
  auto& state = c.state<CurrentSlideState>("state");
  auto slide = state.lock();
  if (!slide) return err("Failed to lock state");
  return **slide ? Json(***slide) : Json(nullptr);
}

Result<Json> close_projection(Call& c) {
  return null_or_error(close_projection_window(c.app()));
}

Result<Json> reset_projection_window(Call& c) {
  App& app = c.app();
  Host& host = app.host();
  auto& monitor = c.state<CurrentMonitorState>("state");
  auto& ready = c.state<ProjectionReadyState>("state");
  auto& suppress = c.state<SuppressClosedEvent>("state");
  out_line("[projection] reset_projection_window chamado");
  monitor.lock_anyway()->clear();
  {
    auto r = ready.lock_anyway();
    r->ready = false;
    r->pending.reset();
  }
  if (host.has_window(kProjectionLabel)) {
    *suppress.lock_anyway() = true;
    // A destruction that did not happen must not swallow the announcement of the next one.
    if (!host.destroy_window(kProjectionLabel)) *suppress.lock_anyway() = false;
  }
  out_line("[projection] reset_projection_window concluído");
  return Json(nullptr);
}

}  // namespace commands
}  // namespace cantrela
