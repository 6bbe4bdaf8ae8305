/*
 * Sends a support message by adding name, text and time to the common webhook payload; an
 * installation id that cannot be obtained ends the call before anything is posted.
 */
#include "feedback/feedback.hpp"

#include "base/http.hpp"
#include "base/services.hpp"
#include "base/text.hpp"
#include "telemetry/webhook.hpp"

namespace cantrela::feedback {
namespace {

constexpr std::chrono::milliseconds kConnectivityTimeout{5000};

// Created on first use and never deleted, so no destructor runs at program exit.
http::Client& client() {
  static http::Client* c = new http::Client();
  return *c;
}

}  // namespace

Status send_feedback(const DbHandle& db, const std::string& name, const std::string& message) {
  auto id = webhook::installation_id(db);
  if (!id) return Error{id.error()};
  Json payload = webhook::payload_head(*id);
  payload["name"] = name;
  payload["message"] = message;
  payload["created_at"] = now_rfc3339();
  return webhook::answered_ok(webhook::post(client(), "/webhook/feedback", payload), "Falha ao enviar feedback: ");
}

bool check_connectivity() { return client().head(services().connectivity_url, kConnectivityTimeout).ok(); }

}  // namespace cantrela::feedback
