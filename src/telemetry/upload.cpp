#include "telemetry/upload.hpp"

#include "db/telemetry.hpp"
#include "lib/build_info.hpp"
#include "lib/dispatcher.hpp"
#include "lib/http.hpp"
#include "lib/services.hpp"

namespace cantrela::telemetry {
namespace {

http::Client& client() {
  // Never destroyed: the scheduler may still be uploading while the process exits.
  static http::Client* c = new http::Client();
  return *c;
}

}  // namespace

Status flush_with_db(const DbHandle& db) {
  std::vector<db_telemetry::TelemetryEvent> batch;
  std::string installation_id;
  {
    auto guard = db->lock();
    if (!guard) return err(db_lock_error(guard.error()));
    auto events = db_telemetry::get_unsent_events(**guard, kBatchSize);
    if (!events) return Error{events.error()};
    if (events->empty()) return {};
    auto id = db_telemetry::get_or_create_installation_id(**guard);
    if (!id) return Error{id.error()};
    batch = std::move(*events);
    installation_id = std::move(*id);
  }  // never held across the request

  std::vector<std::string> ids;
  Json events = Json::array();
  for (const auto& e : batch) {
    ids.push_back(e.event_id);
    events.push_back(db_telemetry::to_json(e));
  }
  Json payload = Json::object();
  payload["installation_id"] = installation_id;
  payload["app_version"] = kAppVersion;
  auto built = build_timestamp();
  payload["build_timestamp"] = built ? Json(*built) : Json(nullptr);
  payload["events"] = std::move(events);

  auto status = client().post_json(services().webhook_url + "/webhook/telemetry",
                                   payload.dump(-1, ' ', false, Json::error_handler_t::replace), kWebhookTimeout);
  if (!status || !http::is_success(*status)) return {};

  auto guard = db->lock();
  if (!guard) return err(db_lock_error(guard.error()));
  return db_telemetry::mark_events_sent(**guard, ids);
}

}  // namespace cantrela::telemetry
