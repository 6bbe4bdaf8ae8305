/*
 * Sends one batch of queued events in three steps: read it under the database lock, post it
 * without the lock, then lock again to mark it. Other database users can therefore work during a
 * slow request. If marking fails after a successful post, the events remain queued and a later
 * call sends them again.
 */
#include "telemetry/upload.hpp"

#include "base/build_info.hpp"
#include "base/http.hpp"
#include "base/services.hpp"
#include "db/db_state.hpp"
#include "db/telemetry.hpp"
#include "telemetry/webhook.hpp"

namespace cantrela::telemetry {
namespace {

http::Client& client() {
  // Never destroyed: the scheduler may still be uploading while the process exits.
  static http::Client* c = new http::Client();
  return *c;
}

}  // namespace

Status flush_with_db(const DbHandle& db) {
  std::vector<db::telemetry::TelemetryEvent> batch;
  std::string installation_id;
  {
    auto guard = db->lock();
    if (!guard) return err(db_lock_error(guard.error()));
    auto events = db::telemetry::get_unsent_events(**guard, kBatchSize);
    if (!events) return Error{events.error()};
    // With nothing queued, no installation id is created and no request is made.
    if (events->empty()) return {};
    auto id = db::telemetry::get_or_create_installation_id(**guard);
    if (!id) return Error{id.error()};
    batch = std::move(*events);
    installation_id = std::move(*id);
  }  // never held across the request

  std::vector<std::string> ids;
  Json events = Json::array();
  for (const auto& e : batch) {
    // Only the ids posted here are marked later, so events recorded during the request stay
    // unsent.
    ids.push_back(e.event_id);
    events.push_back(db::telemetry::to_json(e));
  }
  Json payload = webhook::payload_head(installation_id);
  payload["events"] = std::move(events);
  auto status = webhook::post(client(), "/webhook/telemetry", payload);
  if (!status || !http::is_success(*status)) return {};

  auto guard = db->lock();
  if (!guard) return err(db_lock_error(guard.error()));
  return db::telemetry::mark_events_sent(**guard, ids);
}

}  // namespace cantrela::telemetry
