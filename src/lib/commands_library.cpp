// Content-library commands.
#include <algorithm>

#include "api/catalogue.hpp"
#include "audio_cache/audio_cache.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "db/setlist.hpp"
#include "db/settings.hpp"
#include "db/songs.hpp"
#include "images/images.hpp"
#include "images/thumbnails/thumbnails.hpp"
#include "lib/commands.hpp"
#include "sync/sync.hpp"

namespace cantrela::commands {

Result<Json> add_song(Call& c) {
  std::string title = c.text("title");
  std::string content = c.text("content");
  std::string collection = c.text("collectionName");
  std::optional<int64_t> number = c.opt_integer("number");
  return with_db(c, [&](Db& db) { return null_or_error(db::songs::add_song(db, title, content, collection, number)); });
}

Result<Json> update_song(Call& c) {
  int64_t id = c.integer("id");
  std::string title = c.text("newTitle");
  std::string content = c.text("content");
  std::string collection = c.text("collectionName");
  std::optional<int64_t> number = c.opt_integer("number");
  return with_db(c, [&](Db& db) {
    return null_or_error(db::songs::update_song(db, id, title, content, collection, number));
  });
}

Result<Json> delete_song(Call& c) {
  int64_t id = c.integer("id");
  return with_db(c, [&](Db& db) { return null_or_error(db::songs::delete_song(db, id)); });
}

Result<Json> search_songs(Call& c) {
  std::string query = c.text("query");
  std::string category = c.text("category");
  // With no limit given 100 is used, and whatever is asked is cut to 500: 2000 becomes 500, 20
  // stays 20 and 0 stays 0.
  uint32_t limit = std::min<uint32_t>(c.opt_count("limit").value_or(100), 500);
  uint32_t offset = c.opt_count("offset").value_or(0);
  return with_db(c, [&](Db& db) -> Result<Json> {
    auto r = db::songs::search_songs(db, query, category, limit, offset);
    if (!r) return Error{r.error()};
    return to_json(*r);
  });
}

// Answers null while no last_sync_at is stored; sync_songs_cmd writes it after a sync that
// succeeded.
Result<Json> get_last_sync_time(Call& c) {
  return with_db(c, [](Db& db) -> Result<Json> {
    auto settings = get_all_settings(db);
    if (!settings) return Error{settings.error()};
    auto it = settings->find("last_sync_at");
    return it == settings->end() ? Json(nullptr) : Json(it->second);
  });
}

Result<Json> get_auto_sync_enabled(Call& c) {
  return with_db(c, [](Db& db) -> Result<Json> {
    auto settings = get_all_settings(db);
    if (!settings) return Error{settings.error()};
    return Json(setting_is_true(*settings, "auto_sync_enabled"));
  });
}

Result<Json> set_auto_sync_enabled(Call& c) {
  bool enabled = c.boolean("enabled");
  return with_db(c, [&](Db& db) {
    // Stored as the words true or false; get_auto_sync_enabled and init_database read the same key
    // back through setting_is_true.
    return null_or_error(set_setting(db, "auto_sync_enabled", enabled ? "true" : "false"));
  });
}

// These two ask the catalogue before they lock the database, so the library stays usable
// meanwhile; c.db() comes first all the same: a database not set up is refused before any
// request goes out.
Result<Json> sync_songs_cmd(Call& c) {
  c.db();
  auto records = api::fetch_chorels();
  if (!records) return Error{records.error()};
  auto db = c.lock_db();
  if (!db) return Error{db.error()};
  // The records are moved in, so `records` must not be read after this line; the counts below come
  // from the sync's own result.
  auto r = sync::sync_songs(**db, std::move(*records));
  if (!r) return Error{r.error()};
  // Written only after sync_songs has succeeded, so a failed sync leaves the former time standing.
  // If this write fails, the command answers with an error although the sync itself went through.
  if (auto s = set_setting(**db, "last_sync_at", now_rfc3339()); !s) return Error{s.error()};
  out_line("[sync] Sincronização concluída: " + std::to_string(r->updated) + " atualizados, " +
           std::to_string(r->added) + " adicionados, " + std::to_string(r->removed) + " removidos");
  db->release();
  return sync::to_json(*r);
}

Result<Json> import_setlist(Call& c) {
  std::string id = c.text("setlistId");
  c.db();
  auto items = api::fetch_setlist(id);
  if (!items) return Error{items.error()};
  auto db = c.lock_db();
  if (!db) return Error{db.error()};
  auto r = match_setlist(**db, *items);
  if (!r) return Error{r.error()};
  // Matching was the last use of the database; the reply is built from `r` alone.
  db->release();
  return to_json(*r);
}

Result<Json> list_images(Call&) {
  auto r = images::list_images_sync();
  if (!r) return Error{r.error()};
  return images::to_json(*r);
}

Result<Json> import_images(Call& c) {
  auto r = images::import_images(c.text_list("paths"));
  if (!r) return Error{r.error()};
  return images::to_json(*r);
}

Result<Json> image_thumbnail(Call& c) {
  std::string path = c.text("path");
  // A thumbnail to be made is answered by the makers once made: no worker waits for it.
  images::thumbnail(path, [answer = c.answer_later()](Result<std::string> r) {
    // Both branches are turned into the same Result type by hand, since the conditional operator
    // needs one type for a path and an error. The callback holds only `answer`, nothing of this
    // call's frame, because it may run after the handler has returned.
    answer(r ? Result<Json>(Json(*r)) : Result<Json>(Error{r.error()}));
  });
  // This null is not the picture's answer: answer_later() has taken that over, and the callback
  // gives it, either before thumbnail() returns, when the thumbnail exists or the request is
  // refused, or later from a maker's thread.
  return Json(nullptr);
}

Result<Json> delete_image(Call& c) {
  auto r = images::delete_image(c.text("filename"));
  if (!r) return Error{r.error()};
  return images::to_json(*r);
}

Result<Json> save_clock_background(Call& c) {
  auto r = images::save_clock_background(c.text("path"));
  if (!r) return Error{r.error()};
  return Json(*r);
}

Result<Json> delete_clock_background(Call&) {
  if (auto s = images::delete_clock_background(); !s) return Error{s.error()};
  return Json(nullptr);
}

Result<Json> save_projection_background(Call& c) {
  auto r = images::save_projection_background(c.text("path"));
  if (!r) return Error{r.error()};
  return Json(*r);
}

namespace {

// Paths go into JSON as UTF-8; each invalid byte becomes U+FFFD.
Json path_text(const std::string& path) { return Json(to_utf8(to_u32(path))); }

}  // namespace

Result<Json> get_cached_audio_path(Call& c) {
  auto r = audio_cache::get_cached_audio_path(c.text("audioUrl"));
  if (!r) return Error{r.error()};
  // Not being cached is no failure: it answers null, and only a failed look-up is an error.
  return *r ? path_text(**r) : Json(nullptr);
}

Result<Json> download_audio(Call& c) {
  std::string url = c.text("audioUrl");
  // Asked because the recording starts to play (not ahead of time).
  bool playing = c.opt_boolean("playing").value_or(false);
  // A cached recording (or a refused address) is answered at once; a download waits its turn
  // on the recordings' own queue, holding no worker of the shared pool meanwhile.
  if (auto answer = audio_cache::answer_without_download(url)) {
    // The outer value says that no download is needed; the inner one may still be an error, such
    // as a refused address.
    if (!*answer) return Error{answer->error()};
    return path_text(**answer);
  }
  // `url` is captured by value because the job may run after this handler's locals are gone.
  // `playing` is settled here and only picks the queue: true for the playback queue, false or
  // absent for the download queue.
  c.continue_on(playing ? audio_cache::playback_queue() : audio_cache::download_queue(), [url]() -> Result<Json> {
    auto r = audio_cache::download_audio(url);
    if (!r) return Error{r.error()};
    return path_text(*r);
  });
  // Only ends this call; the queued job's Result is the answer the caller gets.
  return Json(nullptr);
}

}  // namespace cantrela::commands
