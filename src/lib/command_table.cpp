/*
 * Ties each command name to the handler that answers it and to a Runs value, Main or Task. The
 * rows are grouped under the name of a commands_ source file, by area, and their handlers are
 * declared in lib/commands.hpp. The vector is filled on the first call of command_table(), and
 * each later call returns the same one. A handler added to a commands_ file stays out of this
 * table until it gets a row here.
 */
#include "lib/commands.hpp"

namespace cantrela {

const std::vector<CommandDef>& command_table() {
  using namespace commands;
  // A function-local static: C++ builds it once even when two threads make the first call
  // together, and the returned reference stays good after the function ends. Each row is name,
  // Runs value, handler, in that order. The vector itself would accept a name twice, so a new row
  // needs a name of its own.
  static const std::vector<CommandDef> table = {
      // commands_frame.cpp
      {"init_database", Runs::Main, init_database},
      {"save_setting", Runs::Main, save_setting},
      {"get_build_timestamp", Runs::Main, get_build_timestamp},
      {"cleanup_old_exe", Runs::Main, cleanup_old_exe},

      // commands_library.cpp
      {"add_song", Runs::Main, add_song},
      {"update_song", Runs::Main, update_song},
      {"delete_song", Runs::Main, delete_song},
      {"search_songs", Runs::Main, search_songs},
      {"get_last_sync_time", Runs::Main, get_last_sync_time},
      {"get_auto_sync_enabled", Runs::Main, get_auto_sync_enabled},
      {"set_auto_sync_enabled", Runs::Main, set_auto_sync_enabled},
      {"sync_songs_cmd", Runs::Task, sync_songs_cmd},
      {"import_setlist", Runs::Task, import_setlist},
      {"list_images", Runs::Main, list_images},
      {"import_images", Runs::Task, import_images},
      {"delete_image", Runs::Main, delete_image},
      {"image_thumbnail", Runs::Task, image_thumbnail},
      {"save_clock_background", Runs::Task, save_clock_background},
      {"delete_clock_background", Runs::Main, delete_clock_background},
      {"save_projection_background", Runs::Main, save_projection_background},
      {"get_cached_audio_path", Runs::Task, get_cached_audio_path},
      {"download_audio", Runs::Task, download_audio},

      // commands_projection.cpp
      {"get_monitors", Runs::Main, get_monitors},
      {"project_slide", Runs::Main, project_slide},
      {"project_image", Runs::Main, project_image},
      {"prewarm_projection", Runs::Main, prewarm_projection},
      {"get_current_slide", Runs::Main, get_current_slide},
      {"close_projection", Runs::Main, close_projection},
      {"reset_projection_window", Runs::Main, reset_projection_window},

      // commands_diagnostics.cpp
      {"track_event", Runs::Main, track_event},
      {"flush_telemetry", Runs::Task, flush_telemetry},
      {"log_action", Runs::Main, log_action},
      {"report_boot_error", Runs::Main, report_boot_error},
      {"check_crash_report", Runs::Main, check_crash_report},
      {"send_crash_report", Runs::Task, send_crash_report},
      {"dismiss_crash_report", Runs::Main, dismiss_crash_report},
      {"send_feedback", Runs::Task, send_feedback},
      {"check_connectivity", Runs::Task, check_connectivity},
      {"get_platform", Runs::Main, get_platform},
      {"download_dmg", Runs::Task, download_dmg},
      {"mount_and_open_dmg", Runs::Main, mount_and_open_dmg},
      {"launch_and_exit", Runs::Main, launch_and_exit},
      {"download_and_replace_exe", Runs::Task, download_and_replace_exe},
  };
  return table;
}

}  // namespace cantrela
