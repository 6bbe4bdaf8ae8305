#include "feedback/feedback.hpp"

#include "db/telemetry.hpp"
#include "lib/build_info.hpp"
#include "lib/dispatcher.hpp"
#include "lib/http.hpp"
#include "lib/services.hpp"
#include "lib/text.hpp"

namespace cantrela::feedback {
namespace {

constexpr std::chrono::milliseconds kWebhookTimeout{10000};
constexpr std::chrono::milliseconds kConnectivityTimeout{5000};

http::Client& client() {
  static http::Client* c = new http::Client();
  return *c;
}

}  // namespace

Status send_feedback(const DbHandle& db, const std::string& name, const std::string& message) {
  std::string installation_id;
  {
    auto guard = db->lock();
    if (!guard) return err(db_lock_error(guard.error()));
    auto id = db_telemetry::get_or_create_installation_id(**guard);
    if (!id) return Error{id.error()};
    installation_id = std::move(*id);
  }  // never held across the request

  Json payload = Json::object();
  payload["installation_id"] = installation_id;
  payload["app_version"] = kAppVersion;
  auto built = build_timestamp();
  payload["build_timestamp"] = built ? Json(*built) : Json(nullptr);
  payload["name"] = name;
  payload["message"] = message;
  payload["created_at"] = now_rfc3339();

  auto status = client().post_json(services().webhook_url + "/webhook/feedback",
                                   payload.dump(-1, ' ', false, Json::error_handler_t::replace), kWebhookTimeout);
  if (!status) return status.error("Falha ao enviar feedback: ");
  if (!http::is_success(*status)) return err("Webhook retornou status " + http::status_text(*status));
  return {};
}

bool check_connectivity() { return client().head(services().connectivity_url, kConnectivityTimeout).ok(); }

}  // namespace cantrela::feedback
