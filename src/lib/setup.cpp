/*
 * Brings a starting program to a usable state: it locates the bundled files, gets a migrated
 * database open, then sizes the main window, gives it its icon and hooks up its events.
 * run_setup_step drives this in a fixed order, and a database failure is the only error it
 * returns; window and icon trouble is logged or ignored. The handle from setup_database is shared
 * by the registered DbState and the telemetry scheduler.
 */
#include "lib/setup.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio_cache/audio_cache.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "db/migrations.hpp"
#include "images/leftovers.hpp"
#include "lib/icon.hpp"
#include "lib/projection.hpp"
#include "telemetry/scheduler.hpp"
#include "updater/release.hpp"

namespace cantrela {

namespace {

// The folder of the running program's file.
Result<std::string> program_folder() {
  char buf[4096];
  // readlink writes no terminating zero, so the string below is built from the returned byte
  // count.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return err(os_error(errno));
  std::string exe(buf, static_cast<size_t>(n));
  return exe.substr(0, exe.find_last_of('/'));
}

}  // namespace

Result<std::string> resource_path(const std::string& rel) {
  if (const char* dir = std::getenv("CANTRELA_RESOURCE_DIR"); dir && *dir) {
    // The first folder of `rel` is dropped because the variable already names the resource folder:
    // with /tmp/res, "resources/chorel.db" becomes /tmp/res/chorel.db. A `rel` without a slash is
    // kept whole, since npos + 1 wraps to 0.
    return std::string(dir) + "/" + rel.substr(rel.find('/') + 1);
  }
  auto folder = program_folder();
  if (!folder) return Error{folder.error()};
  return *folder + "/" + rel;
}

Result<DbHandle> setup_database() {
  auto seed = resource_path("resources/chorel.db");
  if (!seed) return err("Não foi possível resolver caminho do seed DB: " + seed.error());
  out_line("[db] Seed path: " + quote_path(*seed));
  if (auto s = ensure_db_exists(*seed); !s) return err("Erro ao garantir existência do banco: " + s.error());
  auto db = open_connection();
  if (!db) return err("Erro ao abrir conexão: " + db.error());
  auto dir = get_app_dir();
  // A failed folder lookup only leaves the logged path empty; the connection is already open by
  // now.
  out_line("[db] Banco de dados em: " + quote_path(dir ? *dir + "/chorel.db" : std::string()));
  if (auto s = run_migrations(*db); !s) {
    db->close();
    return err("Erro nas migrações: " + s.error());
  }
  // The whole library's pages stay cached: listing a large collection reads them all. Set only
  // once the file is known to be a readable database (the pragma reads its schema); a failure
  // costs speed, nothing else.
  (void)db->exec("PRAGMA cache_size = -65536");
  return std::make_shared<Guarded<Db>>(std::in_place, std::move(*db));
}

WindowFit fit_window(uint32_t width, uint32_t height, double scale, std::optional<Room> room) {
  WindowFit f{};
  f.scale = scale;
  // Physical pixels become logical ones: 1920×1080 at scale 1.5 is a 1280×720 screen, so the
  // window gets 1200×720. A room of 1180.6×690.2 then cuts that to 1180×690.
  f.screen_width = width / scale;
  f.screen_height = height / scale;
  f.window_width = std::min(f.screen_width, 1200.0);
  f.window_height = std::min(f.screen_height, 800.0);
  if (room) {
    // Rounding down keeps the size within the room, and the lower bound of 1 keeps it positive
    // when the room is zero or negative.
    f.window_width = std::max(1.0, std::min(f.window_width, std::floor(room->width)));
    f.window_height = std::max(1.0, std::min(f.window_height, std::floor(room->height)));
  }
  char buf[160];
  std::snprintf(buf, sizeof buf, "[setup] Tela: %.0fx%.0f (scale %.2f) → Janela: %.0fx%.0f", f.screen_width,
                f.screen_height, f.scale, f.window_width, f.window_height);
  f.log_line = buf;
  return f;
}

namespace {

constexpr const char* kMain = "main";

void fit_main_window(Host& host) {
  std::optional<PlatformMonitor> monitor = host.primary_monitor();
  if (!monitor) {
    // Without a primary monitor the first one listed is used; with none at all the window keeps
    // the size it has.
    auto all = host.available_monitors();
    if (!all || all->empty()) return;
    monitor = all->front();
  }
  WindowFit fit = fit_window(monitor->width, monitor->height, monitor->scale_factor, host.inner_room(kMain, *monitor));
  out_line(fit.log_line);
  (void)host.set_inner_size(kMain, fit.window_width, fit.window_height);
  (void)host.center_window(kMain);
}

void set_main_icon(Host& host, const SetupInputs& in) {
  out_line("Icon bytes length: " + std::to_string(in.icon_png.size()));
  // An icon prepared beforehand is used even when it holds an error: that error is logged below
  // and the icon is not made a second time.
  Result<RgbaImage> made = in.main_icon ? *in.main_icon : make_window_icons(in.icon_png).main_icon;
  if (!made) {
    out_line("Failed to load icon from memory: " + made.error());
    return;
  }
  const RgbaImage& icon = *made;
  out_line("Icon resized for taskbar: " + std::to_string(icon.width) + "x" + std::to_string(icon.height));
  if (!in.has_default_icon) out_line("Default icon info: no default icon");
  if (!host.has_window(kMain)) {
    out_line("Main window not found!");
    return;
  }
  if (auto s = host.set_icon(kMain, icon); !s) {
    out_line("Failed to set icon: " + s.error());
  } else {
    out_line("Icon set successfully on main window");
  }
}

}  // namespace

Status run_setup_step(App& app, const SetupInputs& inputs) {
  auto db = setup_database();
  if (!db) return Error{db.error()};
  // Registered only once the database is open and migrated, so whoever finds a DbState gets a
  // working handle.
  app.states().manage<DbState>(std::make_shared<DbState>(DbState{*db}));
  start_telemetry_scheduler(app.tasks(), *db);
  // What a run that was killed left behind: unfinished recordings, copies and update files, and
  // the thumbnails of pictures that are gone.
  app.tasks().spawn([] {
    audio_cache::remove_stale_parts();
    images::remove_stale_files();
    if (auto folder = program_folder()) updater::remove_update_leftovers(*folder);
  });

  Host& host = app.host();
  bool has_main = host.has_window(kMain);
  if (has_main) fit_main_window(host);
  set_main_icon(host, inputs);
  if (has_main) {
    // The handler keeps references to `app` and `host`, so both must outlive the window's events.
    host.subscribe_window_events(kMain, [&app, &host](WindowEvent e) {
      if (e == WindowEvent::CloseRequested && host.has_window(kProjectionLabel)) {
        // Our own closing: not announced as a projection window closed from outside.
        auto* suppress = app.try_state<SuppressClosedEvent>();
        // The flag goes up before the close is requested, so that it is already set when the
        // closing is noticed. The lock lasts for this statement only and is not held during
        // close_window.
        if (suppress) *suppress->lock_anyway() = true;
        // If the close fails, the flag is lowered again; left up, it would silence a later closing
        // from outside.
        if (!host.close_window(kProjectionLabel) && suppress) *suppress->lock_anyway() = false;
      }
    });
  }
  host.listen("projection-painted", [&app](const Json& payload) { on_projection_painted(app, payload); });
  host.listen("projection-ready", [&app](const Json& payload) { on_projection_ready(app, payload); });
  return {};
}

}  // namespace cantrela
