/*
 * Builds the common start of a payload, posts it as JSON and turns the outcome into a Status,
 * keeping no state between calls.
 */
#include "telemetry/webhook.hpp"

#include "base/services.hpp"
#include "db/db_state.hpp"
#include "db/telemetry.hpp"

namespace cantrela::webhook {

Result<std::string> installation_id(const DbHandle& db) {
  auto guard = db->lock();
  if (!guard) return err(db_lock_error(guard.error()));
  return db::telemetry::get_or_create_installation_id(**guard);
}

Json payload_head(const std::string& installation_id, const std::string& app_version) {
  Json payload = Json::object();
  payload["installation_id"] = installation_id;
  payload["app_version"] = app_version;
  auto built = build_timestamp();
  // The key is present even without a build time, with null as its value.
  payload["build_timestamp"] = built ? Json(*built) : Json(nullptr);
  return payload;
}

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default one would make dump
// throw.
Result<long> post(http::Client& client, const std::string& path, const Json& payload) {
  return client.post_json(services().webhook_url + path, payload.dump(-1, ' ', false, Json::error_handler_t::replace),
                          kTimeout);
}

Status answered_ok(const Result<long>& status, const std::string& failure_prefix) {
  // A 404 is still an answer and passes this test; the next one reports it.
  if (!status) return status.error(failure_prefix);
  if (!http::is_success(*status)) return err("Webhook retornou status " + http::status_text(*status));
  return {};
}

}  // namespace cantrela::webhook
