// Content-library commands. Those whose library code has not landed answer
// "Comando ainda não disponível" after decoding their arguments.
#include "lib/commands.hpp"

namespace cantrela::commands {

Result<Json> add_song(Call& c) {
  c.text("title");
  c.text("content");
  c.text("collectionName");
  c.opt_integer("number");
  c.db();
  return c.not_available();
}

Result<Json> update_song(Call& c) {
  c.integer("id");
  c.text("newTitle");
  c.text("content");
  c.text("collectionName");
  c.opt_integer("number");
  c.db();
  return c.not_available();
}

Result<Json> delete_song(Call& c) {
  c.integer("id");
  c.db();
  return c.not_available();
}

Result<Json> search_songs(Call& c) {
  c.text("query");
  c.text("category");
  c.opt_count("limit");
  c.opt_count("offset");
  c.db();
  return c.not_available();
}

Result<Json> get_last_sync_time(Call& c) {
  c.db();
  return c.not_available();
}

Result<Json> get_auto_sync_enabled(Call& c) {
  c.db();
  return c.not_available();
}

Result<Json> sync_songs_cmd(Call& c) {
  c.db();
  return c.not_available();
}

Result<Json> import_setlist(Call& c) {
  c.text("setlistId");
  c.db();
  return c.not_available();
}

Result<Json> list_images(Call& c) { return c.not_available(); }

Result<Json> import_images(Call& c) {
  c.text_list("paths");
  return c.not_available();
}

Result<Json> delete_image(Call& c) {
  c.text("filename");
  return c.not_available();
}

Result<Json> save_clock_background(Call& c) {
  c.text("path");
  return c.not_available();
}

Result<Json> delete_clock_background(Call& c) { return c.not_available(); }

Result<Json> save_projection_background(Call& c) {
  c.text("path");
  return c.not_available();
}

Result<Json> get_cached_audio_path(Call& c) {
  c.text("audioUrl");
  return c.not_available();
}

Result<Json> download_audio(Call& c) {
  c.text("audioUrl");
  return c.not_available();
}

}  // namespace cantrela::commands
