/*
 * Gathers collections and settings into one reply, stores single settings and gives the build's
 * timestamp. init_database keeps the database locked for its two reads only and builds the reply
 * from what they returned, so other commands need not wait for the JSON. An error in either read
 * is the whole answer, with no partial reply.
 */
#include "base/build_info.hpp"
#include "db/collections.hpp"
#include "db/settings.hpp"
#include "lib/commands.hpp"

namespace cantrela::commands {

Result<Json> init_database(Call& c) {
  auto db = c.lock_db();
  if (!db) return Error{db.error()};
  auto collections = load_collections(**db);
  if (!collections) return Error{collections.error()};
  auto settings = get_all_settings(**db);
  if (!settings) return Error{settings.error()};
  db->release();

  Json reply = Json::object();
  reply["collections"] = Json::array();
  for (const auto& col : *collections) reply["collections"].push_back(to_json(col));
  reply["settings"] = Json::object();
  for (const auto& [k, v] : *settings) reply["settings"][k] = v;
  // Null until a sync has stored its time.
  auto last = settings->find("last_sync_at");
  reply["lastSyncAt"] = last == settings->end() ? Json(nullptr) : Json(last->second);
  reply["autoSyncEnabled"] = setting_is_true(*settings, "auto_sync_enabled");
  return reply;
}

Result<Json> save_setting(Call& c) {
  std::string key = c.text("key");
  std::string value = c.text("value");
  return with_db(c, [&](Db& db) { return null_or_error(set_setting(db, key, value)); });
}

Result<Json> get_build_timestamp(Call&) {
  auto ts = build_timestamp();
  return ts ? Json(*ts) : Json(nullptr);
}

Result<Json> cleanup_old_exe(Call&) { return Json(nullptr); }

}  // namespace cantrela::commands
