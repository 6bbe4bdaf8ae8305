#include "lib/projection.hpp"

#include <algorithm>
#include <utility>

#include "base/json.hpp"
#include "base/log.hpp"
#include "db/settings.hpp"
#include "db/telemetry.hpp"
#include "lib/monitors.hpp"

namespace cantrela {
namespace {

// The six states are registered at start, before any window or command exists.
template <class T>
T& state(App& app) {
  T* s = app.try_state<T>();
  check(s != nullptr, "projection state not managed");
  return *s;
}

const char* yes_no(bool b) { return b ? "true" : "false"; }

template <class T>
Json nullable(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json area(const std::optional<AreaRect>& a) {
  if (!a) return nullptr;
  Json r = Json::object();
  r["top"] = a->top;
  r["left"] = a->left;
  r["width"] = a->width;
  r["height"] = a->height;
  return r;
}

// How a member of the slide payload is read from the command's arguments.
enum class Field { Text, OptText, OptNumber, OptBoolean, OptArea, Picture };

struct SlideField {
  const char* arg;  // the argument's key; none for a picture's own members
  const char* key;  // the payload's key
  Field kind;
};

// Every member of a slide payload in its order, which is also the order the arguments are
// decoded in. A new look field is one row here.
constexpr SlideField kSlideFields[] = {
    {"title", "title", Field::Text},
    {"content", "content", Field::Text},
    {"background", "background", Field::OptText},
    {"itemType", "item_type", Field::Text},
    {"titleColor", "title_color", Field::OptText},
    {"lyricsColor", "lyrics_color", Field::OptText},
    {"titleFont", "title_font", Field::OptText},
    {"titleSize", "title_size", Field::OptNumber},
    {"titleWeight", "title_weight", Field::OptText},
    {"lyricsFont", "lyrics_font", Field::OptText},
    {"lyricsSize", "lyrics_size", Field::OptNumber},
    {"lyricsWeight", "lyrics_weight", Field::OptText},
    {"projectionMode", "projection_mode", Field::OptText},
    {nullptr, "image_path", Field::Picture},
    {nullptr, "is_image", Field::Picture},
    {"isFinished", "is_finished", Field::OptBoolean},
    {"clockBgColor", "clock_bg_color", Field::OptText},
    {"clockBackground", "clock_background", Field::OptText},
    {"clockPosition", "clock_position", Field::OptText},
    {"titleArea", "title_area", Field::OptArea},
    {"contentArea", "content_area", Field::OptArea},
    {"lyricsArea", "lyrics_area", Field::OptArea},
    {"bibleTitleArea", "bible_title_area", Field::OptArea},
    {"bibleContentArea", "bible_content_area", Field::OptArea},
    // The look's own pictures, held decoded by the page before a slide draws them.
    {"songBackground", "song_background", Field::OptText},
    {"songBodyBackground", "song_body_background", Field::OptText},
    {"bibleBackground", "bible_background", Field::OptText},
};

// One member read with the command's own readers, so a bad argument is refused with their text.
Json read_field(const Call& c, const SlideField& f) {
  switch (f.kind) {
    case Field::Text: return c.text(f.arg);
    case Field::OptText: return nullable(c.opt_text(f.arg));
    case Field::OptNumber: return nullable(c.opt_number(f.arg));
    case Field::OptBoolean: return nullable(c.opt_boolean(f.arg));
    case Field::OptArea: return area(c.opt_area(f.arg));
    case Field::Picture: break;
  }
  return nullptr;
}

// A payload with every key in its place, nothing filled.
Json blank_payload() {
  Json p = Json::object();
  for (const SlideField& f : kSlideFields) p[f.key] = nullptr;
  p["is_image"] = false;
  return p;
}

void show_projection(App& app) {
  Host& host = app.host();
  (void)host.show_window(kProjectionLabel);
  (void)host.set_fullscreen(kProjectionLabel, true);
  (void)host.set_always_on_top(kProjectionLabel, true);
  (void)host.focus_window(kProjectionLabel);
}

void payload_fallback(App& app) {
  auto ready = state<ProjectionReadyState>(app).lock_anyway();
  std::optional<ProjectionPayload> pending = std::exchange(ready->pending, std::nullopt);
  if (!pending || !app.host().has_window(kProjectionLabel)) return;
  out_line("[projection] Fallback: emitindo payload após 500ms sem ready-signal");
  app.host().emit("update_projection", *pending);
}

// Delivers now when the page has said it is ready, else parks the payload for the page's
// ready signal or the 500 ms fall-back.
void emit_or_wait_ready(App& app, ProjectionPayload payload, bool quiet = false) {
  auto ready = state<ProjectionReadyState>(app).lock_anyway();
  if (!quiet) out_line(std::string("[projection] emit_or_wait_ready: is_ready=") + yes_no(ready->ready));
  if (ready->ready) {
    app.host().emit("update_projection", payload);
    return;
  }
  ready->pending = std::move(payload);
  ready.release();
  app.scheduler().after(kPayloadFallback, [&app] { payload_fallback(app); });
}

uint64_t next_token(App& app) {
  auto token = state<NextTokenState>(app).lock_anyway();
  return ++*token;
}

// Asks the window to stand on the named monitor; false when no monitor of that name is connected.
bool place_on_monitor(App& app, const std::string& monitor) {
  Host& host = app.host();
  auto monitors = host.available_monitors();
  if (monitors) {
    for (size_t i = 0; i < monitors->size(); ++i) {
      const PlatformMonitor& m = (*monitors)[i];
      if (monitor_name(m, i) != monitor) continue;
      (void)host.place_window(kProjectionLabel, m.x / m.scale_factor, m.y / m.scale_factor);
      return true;
    }
  }
  out_line("[projection] monitor '" + monitor + "' não está conectado; a janela sem monitor registrado não será usada");
  return false;
}

enum class Kind { Slide, Image };

int64_t generation_series(int64_t generation) { return generation >> kGenerationCountBits; }

bool projection_ended(App& app, std::optional<int64_t> generation) {
  if (!generation) return false;
  auto ended = state<EndedProjectionsState>(app).lock_anyway();
  auto it = ended->find(generation_series(*generation));
  return it != ended->end() && *generation <= it->second;
}

void project(App& app, const DbHandle& db, const std::string& monitor, ProjectionPayload payload, Kind kind,
             const ProjectionAsk& ask) {
  const std::optional<int64_t>& generation = ask.generation;
  Host& host = app.host();
  const bool image = kind == Kind::Image;
  const std::string item_type = payload["item_type"].get<std::string>();
  if (!image) {
    out_line("[projection] project_slide chamado — monitor='" + monitor + "', item_type='" + item_type +
             "', content_len=" + std::to_string(payload["content"].get_ref<const std::string&>().size()));
  }
  // A request that set out before its projection was stopped arrives after the stop: the
  // operator asked for nothing more.
  if (projection_ended(app, generation)) {
    out_line("[projection] pedido de uma projeção já encerrada ignorado (geração " + std::to_string(*generation) + ")");
    return;
  }
  if (auto slide = state<CurrentSlideState>(app).lock()) **slide = payload;

  const bool exists = host.has_window(kProjectionLabel);
  const std::string current = *state<CurrentMonitorState>(app).lock_anyway();
  const bool needs_new = !exists || (!current.empty() && current != monitor);
  // A clock tick to the ready window already showing the clock on its monitor: the first line
  // alone, so a projected clock writes one line a second.
  if (!image && item_type == "clock" && exists && !needs_new && !current.empty()) {
    bool ready = false;
    if (auto r = state<ProjectionReadyState>(app).lock()) ready = (*r)->ready;
    auto visible = host.is_visible(kProjectionLabel);
    if (ready && visible && *visible) {
      emit_or_wait_ready(app, std::move(payload), /*quiet=*/true);
      return;
    }
  }
  if (image) {
    out_line(std::string("[projection] project_image: needs_new_window=") + yes_no(needs_new) +
             " (window_exists=" + yes_no(exists) + ", current_monitor='" + current + "', requested='" + monitor + "')");
  } else {
    bool ready = false;
    if (auto r = state<ProjectionReadyState>(app).lock()) ready = (*r)->ready;
    out_line(std::string("[projection] needs_new_window=") + yes_no(needs_new) + " (window_exists=" + yes_no(exists) +
             ", is_ready=" + yes_no(ready) + ", current_monitor='" + current + "', requested='" + monitor + "')");
  }

  // A window the user interface made, whose monitor is not recorded yet: adopt it. A picture
  // does too, or a later move to another monitor would go unnoticed. It may stand anywhere (made
  // with no place, the operator's monitor included), so it goes to the requested monitor first;
  // with that monitor absent it is shown nowhere and the next window is made where asked.
  const bool unrecorded = exists && current.empty();
  const bool adopt = unrecorded && place_on_monitor(app, monitor);
  if (adopt) {
    out_line("[projection] Sincronizando monitor state com janela existente (frontend prewarm)");
    *state<CurrentMonitorState>(app).lock_anyway() = monitor;
    if (!ask.stand_in) persist_last_monitor(db, monitor);
  } else if (needs_new || unrecorded) {
    if (exists) {
      out_line(image ? "[projection] project_image: destruindo janela antiga (monitor mudou)"
                     : "[projection] Monitor mudou, destruindo janela antiga");
      destroy_projection_window(app);
    }
    *state<CurrentMonitorState>(app).lock_anyway() = monitor;
    if (!ask.stand_in) persist_last_monitor(db, monitor);
    out_line(image ? "[projection] project_image: payload salvo, aguardando frontend criar janela"
                   : "[projection] Payload salvo, aguardando frontend criar janela de projeção");
    return;
  }

  out_line(image ? std::string("[projection] project_image: reutilizando janela existente")
                 : "[projection] Reutilizando janela existente no monitor '" + current + "'");
  auto visible_result = host.is_visible(kProjectionLabel);
  const bool visible = visible_result && *visible_result;
  if (!image) {
    out_line(std::string("[projection] reuse: already_visible=") + yes_no(visible) + ", item_type='" + item_type + "'");
  }
  if (visible || item_type == "empty") {
    emit_or_wait_ready(app, std::move(payload));
    return;
  }
  // The pending show is recorded before the payload goes out: a page that paints and answers
  // at once must find it. The window is shown only on the page's notice that it has drawn what
  // was asked, pictures decoded: shown any earlier (a page still loading on a busy machine), it
  // would hold black, or the slide before, on the big screen.
  uint64_t token = next_token(app);
  *state<PendingShowState>(app).lock_anyway() = token;
  emit_or_wait_ready(app, with_token(std::move(payload), token));
}

// The painted token: a non-negative JSON integer, else 0. The payload may come as JSON text.
uint64_t painted_token(const Json& payload) {
  Json value = payload;
  if (payload.is_string()) {
    auto parsed = parse_strict(payload.get_ref<const std::string&>());
    if (!parsed) return 0;
    value = *parsed;
  }
  if (!value.is_object()) return 0;
  auto it = value.find("token");
  if (it == value.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return 0;
}

}  // namespace

ProjectionPayload slide_payload(const Call& c) {
  Json p = blank_payload();
  for (const SlideField& f : kSlideFields) {
    if (f.arg) p[f.key] = read_field(c, f);
  }
  return p;
}

ProjectionPayload image_payload(const std::string& path) {
  Json p = blank_payload();
  p["title"] = "";
  p["content"] = "";
  p["item_type"] = "image";
  p["image_path"] = path;
  p["is_image"] = true;
  return p;
}

ProjectionPayload with_token(ProjectionPayload payload, uint64_t token) {
  payload.erase("token");
  payload["token"] = token;
  return payload;
}

Status check_slide_size(const ProjectionPayload& payload) {
  for (const char* key : {"title", "content"}) {
    if (payload[key].get_ref<const std::string&>().size() > kSlideTextLimit) {
      return err("Slide grande demais para a projeção: o texto passa de " + std::to_string(kSlideTextLimit / 1024) +
                 " KB");
    }
  }
  return {};
}

void project_slide_payload(App& app, const DbHandle& db, const std::string& monitor, ProjectionPayload payload,
                           ProjectionAsk ask) {
  project(app, db, monitor, std::move(payload), Kind::Slide, ask);
}

void project_image_payload(App& app, const DbHandle& db, const std::string& monitor, ProjectionPayload payload,
                           ProjectionAsk ask) {
  project(app, db, monitor, std::move(payload), Kind::Image, ask);
}

void persist_last_monitor(const DbHandle& db, const std::string& monitor) {
  auto guard = db->lock();
  if (!guard) return;
  Status saved = set_setting(**guard, "last_projected_monitor", monitor);
  if (saved) return;
  out_line("Erro ao salvar último monitor: " + saved.error());
  Json event = Json::object();
  event["source"] = "projection.persistMonitor";
  event["message"] = saved.error();
  (void)db::telemetry::insert_event(**guard, "error", event.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void forget_pending_show(App& app) {
  state<PendingShowState>(app).lock_anyway()->reset();
  state<ProjectionReadyState>(app).lock_anyway()->pending.reset();
}

Status close_projection_window(App& app, std::optional<int64_t> generation) {
  out_line("[projection] close_projection chamado");
  if (generation) {
    auto ended = state<EndedProjectionsState>(app).lock_anyway();
    auto [it, added] = ended->try_emplace(generation_series(*generation), *generation);
    if (!added) it->second = std::max(it->second, *generation);
  }
  Host& host = app.host();
  if (host.has_window(kProjectionLabel)) {
    (void)host.set_fullscreen(kProjectionLabel, false);
    (void)host.set_always_on_top(kProjectionLabel, false);
    if (auto s = host.hide_window(kProjectionLabel); !s) return s;
  }
  forget_pending_show(app);
  if (auto slide = state<CurrentSlideState>(app).lock()) **slide = std::nullopt;
  host.emit("projection-closed", Json{{"reason", "hidden"}});
  out_line("[projection] Projeção fechada com sucesso");
  return {};
}

void destroy_projection_window(App& app) {
  forget_pending_show(app);
  state<ProjectionReadyState>(app).lock_anyway()->ready = false;
  auto& suppress = state<SuppressClosedEvent>(app);
  *suppress.lock_anyway() = true;
  // A destruction that did not happen must not swallow the announcement of the next one.
  if (!app.host().destroy_window(kProjectionLabel)) *suppress.lock_anyway() = false;
}

void end_projection_on_removed_monitor(App& app) {
  Host& host = app.host();
  if (host.has_window(kProjectionLabel)) {
    (void)host.set_fullscreen(kProjectionLabel, false);
    (void)host.set_always_on_top(kProjectionLabel, false);
    (void)host.hide_window(kProjectionLabel);
  }
  forget_pending_show(app);
  if (auto slide = state<CurrentSlideState>(app).lock()) **slide = std::nullopt;
  state<CurrentMonitorState>(app).lock_anyway()->clear();
  if (host.has_window(kProjectionLabel)) destroy_projection_window(app);
  // Shown or not (a window still waiting for its page, or none yet), the projection is over:
  // its owner must hear it, or its next slide would make a window on the monitor that remains.
  host.emit("projection-closed", Json{{"reason", "destroyed"}});
}

void on_projection_window_destroyed(App& app) {
  {
    auto ready = state<ProjectionReadyState>(app).lock_anyway();
    ready->ready = false;
    ready->pending.reset();
  }
  bool suppressed;
  {
    auto suppress = state<SuppressClosedEvent>(app).lock_anyway();
    suppressed = std::exchange(*suppress, false);
  }
  if (suppressed) return;
  out_line("[projection] Janela de projeção destruída, emitindo evento projection-closed");
  auto monitor = state<CurrentMonitorState>(app).lock_anyway();
  monitor->clear();
  app.host().emit("projection-closed", Json{{"reason", "destroyed"}});
}

std::function<void(WindowEvent)> projection_window_events(App& app) {
  return [&app](WindowEvent e) {
    if (e == WindowEvent::Destroyed) on_projection_window_destroyed(app);
  };
}

void on_projection_ready(App& app, const Json&) {
  out_line("[projection] projection-ready recebido");
  // A show may still wait for this page's paint notice while the payload carrying its token went
  // out before the page listened (the fall-back reached a page still loading): the page gets the
  // current slide again with that token, or the window it waits to show would never show.
  std::optional<ProjectionPayload> again;
  if (std::optional<uint64_t> token = *state<PendingShowState>(app).lock_anyway()) {
    if (auto slide = state<CurrentSlideState>(app).lock(); slide && **slide) again = with_token(***slide, *token);
  }
  // Sent under the lock, as emit_or_wait_ready does: a newer slide the main thread sends once it
  // sees the page ready is queued after this one, never before it.
  auto ready = state<ProjectionReadyState>(app).lock_anyway();
  ready->ready = true;
  std::optional<ProjectionPayload> pending = std::exchange(ready->pending, std::nullopt);
  if (!pending) pending = std::move(again);
  if (!pending || !app.host().has_window(kProjectionLabel)) return;
  out_line("[projection] Emitindo payload pendente após projection-ready");
  app.host().emit("update_projection", *pending);
}

void on_projection_painted(App& app, const Json& payload) {
  uint64_t received = painted_token(payload);
  {
    auto pending = state<PendingShowState>(app).lock_anyway();
    if (!*pending || received < **pending) return;
    pending->reset();
  }
  if (!app.host().has_window(kProjectionLabel)) return;
  out_line("[projection] Paint-ack recebido (token=" + std::to_string(received) + "), exibindo janela");
  show_projection(app);
}

}  // namespace cantrela
