#pragma once
// Command handlers, one per command of the table. Each decodes its arguments in the table's
// order first, then runs; the files commands_<area>.cpp hold them by owning area.
#include "lib/dispatcher.hpp"

namespace cantrela::commands {

// Runs `body` with the database locked for the rest of the command; a lock that cannot be had
// is the command's answer.
template <class Body>
Result<Json> with_db(Call& c, Body&& body) {
  auto db = c.lock_db();
  if (!db) return Error{db.error()};
  return body(**db);
}

// Frame and storage.
Result<Json> init_database(Call&);
Result<Json> save_setting(Call&);
Result<Json> get_build_timestamp(Call&);
Result<Json> cleanup_old_exe(Call&);

// Content library.
Result<Json> add_song(Call&);
Result<Json> update_song(Call&);
Result<Json> delete_song(Call&);
Result<Json> search_songs(Call&);
Result<Json> get_last_sync_time(Call&);
Result<Json> get_auto_sync_enabled(Call&);
Result<Json> set_auto_sync_enabled(Call&);
Result<Json> sync_songs_cmd(Call&);
Result<Json> import_setlist(Call&);
Result<Json> list_images(Call&);
Result<Json> image_thumbnail(Call&);
Result<Json> import_images(Call&);
Result<Json> delete_image(Call&);
Result<Json> save_clock_background(Call&);
Result<Json> delete_clock_background(Call&);
Result<Json> save_projection_background(Call&);
Result<Json> get_cached_audio_path(Call&);
Result<Json> download_audio(Call&);

// Projection.
Result<Json> get_monitors(Call&);
Result<Json> project_slide(Call&);
Result<Json> project_image(Call&);
Result<Json> prewarm_projection(Call&);
Result<Json> get_current_slide(Call&);
Result<Json> close_projection(Call&);
Result<Json> reset_projection_window(Call&);

// Diagnostics and updates.
Result<Json> track_event(Call&);
Result<Json> flush_telemetry(Call&);
Result<Json> log_action(Call&);
Result<Json> report_boot_error(Call&);
Result<Json> check_crash_report(Call&);
Result<Json> send_crash_report(Call&);
Result<Json> dismiss_crash_report(Call&);
Result<Json> send_feedback(Call&);
Result<Json> check_connectivity(Call&);
Result<Json> get_platform(Call&);
Result<Json> download_dmg(Call&);
Result<Json> mount_and_open_dmg(Call&);
Result<Json> launch_and_exit(Call&);
Result<Json> download_and_replace_exe(Call&);

}  // namespace cantrela::commands
