// Projection commands: the argument decoding and the window commands; the delivery of slides
// and its handshake live in projection.cpp.
#include <cstdio>
#include <utility>

#include "base/log.hpp"
#include "db/settings.hpp"
#include "lib/commands.hpp"
#include "lib/monitors.hpp"
#include "lib/projection.hpp"

namespace cantrela {

namespace commands {

// Monitors keep the order the host gives, and the index goes to monitor_info with each one. A
// failed query becomes the command's error, while a host with no monitors, such as HeadlessHost,
// gives an empty array.
Result<Json> get_monitors(Call& c) {
  auto monitors = c.app().host().available_monitors();
  if (!monitors) return Error{monitors.error()};
  Json list = Json::array();
  for (size_t i = 0; i < monitors->size(); ++i) list.push_back(monitor_info((*monitors)[i], i));
  return list;
}

namespace {
// A missing or null generation stays empty and a missing or null standIn counts as false. A value
// of the wrong type still throws ArgError, which ends the command before it has taken a database
// handle.
ProjectionAsk projection_ask(const Call& c) {
  return {c.opt_integer("generation"), c.opt_boolean("standIn").value_or(false)};
}
}  // namespace

// The size check comes before the payload is moved on, so an oversized slide is refused with
// nothing projected. Once the payload is handed over the reply is null; nothing about the delivery
// comes back through it.
Result<Json> project_slide(Call& c) {
  std::string monitor = c.text("monitor");
  ProjectionPayload payload = slide_payload(c);
  ProjectionAsk ask = projection_ask(c);
  if (auto size = check_slide_size(payload); !size) return Error{size.error()};
  DbHandle db = c.db();
  project_slide_payload(c.app(), db, monitor, std::move(payload), ask);
  return Json(nullptr);
}

Result<Json> project_image(Call& c) {
  std::string path = c.text("path");
  std::string monitor = c.text("monitor");
  ProjectionAsk ask = projection_ask(c);
  DbHandle db = c.db();
  project_image_payload(c.app(), db, monitor, image_payload(path), ask);
  return Json(nullptr);
}

// Builds the projection window hidden, ahead of the first slide. Having nothing to prepare (the
// window exists already, or no monitor fits) is answered with null like a success; a failed build
// is an error.
Result<Json> prewarm_projection(Call& c) {
  App& app = c.app();
  Host& host = app.host();
  DbHandle db = c.db();
  if (host.has_window(kProjectionLabel)) {
    out_line("[projection] prewarm: janela já existe, ignorando");
    return Json(nullptr);
  }

  // The guard lives only inside this block, so the database is unlocked again before the host is
  // asked for anything. A failed lock or read leaves last_monitor empty, as if no monitor had been
  // remembered.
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

  // Without a remembered name the first monitor is taken; with one, only an exact match will do.
  // With monitors A and B, a remembered B picks index 1, and a remembered C leaves target empty
  // rather than falling back to A.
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
  // A window with no place would stand wherever the window manager puts it, the operator's monitor
  // included, and a later slide would show it there.
  if (!target) {
    out_line(last_monitor ? "[projection] prewarm: monitor '" + *last_monitor + "' não está conectado, nada preparado"
                          : std::string("[projection] prewarm: nenhum monitor disponível"));
    return Json(nullptr);
  }
  out_line("[projection] prewarm: criando janela pré-aquecida");
  {
    const PlatformMonitor& m = target->second;
    char line[512];
    std::snprintf(line, sizeof line, "[projection] Pré-aquecendo projeção no monitor '%s' em (%d, %d), tamanho %ux%u",
                  target->first.c_str(), m.x, m.y, m.width, m.height);
    out_line(line);
    // The platform reports physical pixels and WindowSpec wants logical ones. At scale 2, a
    // 3840x2160 monitor at x = 1920 gives x = 960 and a size of 1920x1080.
    def.x = m.x / m.scale_factor;
    def.y = m.y / m.scale_factor;
    def.width = m.width / m.scale_factor;
    def.height = m.height / m.scale_factor;
  }

  if (auto s = host.build_window(def, projection_window_events(app)); !s) {
    out_line("[projection] ERRO ao construir janela prewarm: " + s.error());
    return Error{s.error()};
  }
  out_line("[projection] prewarm: janela construída com sucesso");
  // Recorded only once the window stands, so a failed build leaves the earlier monitor name in
  // place.
  if (!target->first.empty()) *c.state<CurrentMonitorState>("state").lock_anyway() = target->first;
  out_line("[projection] Janela de projeção pré-aquecida (invisível)");
  return Json(nullptr);
}

// The stars peel off the lock result, the guard and the optional slide in turn. The reply is built
// while the guard is still held, and no current slide is answered with null.
Result<Json> get_current_slide(Call& c) {
  auto& state = c.state<CurrentSlideState>("state");
  auto slide = state.lock();
  if (!slide) return err("Failed to lock state");
  return **slide ? Json(***slide) : Json(nullptr);
}

Result<Json> close_projection(Call& c) {
  // A stop always stops: a tag that cannot be read only leaves the earlier requests unmarked.
  std::optional<int64_t> generation;
  try {
    generation = c.opt_integer("generation");
  } catch (const ArgError& e) {
    out_line("[projection] close_projection: geração ilegível ignorada (" + e.text + ")");
  }
  return null_or_error(close_projection_window(c.app(), generation));
}

// Brings the projection back to its starting state: monitor name, ready flag, waiting payload and
// pending show are cleared first, then the window goes if there is one. Calling it with no window
// is fine.
Result<Json> reset_projection_window(Call& c) {
  App& app = c.app();
  Host& host = app.host();
  auto& monitor = c.state<CurrentMonitorState>("state");
  auto& ready = c.state<ProjectionReadyState>("state");
  c.state<SuppressClosedEvent>("state");  // every state it touches is there before anything changes
  out_line("[projection] reset_projection_window chamado");
  monitor.lock_anyway()->clear();
  {
    // The block releases this lock before forget_pending_show and destroy_projection_window run,
    // so neither is called with it held.
    auto r = ready.lock_anyway();
    r->ready = false;
    r->pending.reset();
  }
  forget_pending_show(app);
  if (host.has_window(kProjectionLabel)) destroy_projection_window(app);
  out_line("[projection] reset_projection_window concluído");
  return Json(nullptr);
}

}  // namespace commands
}  // namespace cantrela
