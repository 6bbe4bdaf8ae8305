#pragma once
// What the usage, crash-report and feedback posts share: the installation id, the keys every
// payload begins with, and one post of compact JSON with the webhook time-out.
#include <chrono>
#include <string>

#include "base/build_info.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "db/db_state.hpp"

namespace cantrela::webhook {

inline constexpr std::chrono::milliseconds kTimeout{10000};

// The installation id, read or created under the database lock, which is released before any
// request is made.
Result<std::string> installation_id(const DbHandle& db);

// {"installation_id", "app_version", "build_timestamp"} in that order; callers add their keys.
Json payload_head(const std::string& installation_id, const std::string& app_version = kAppVersion);

// POSTs the payload to the webhook origin + `path`, once. The status of any answer.
Result<long> post(http::Client& client, const std::string& path, const Json& payload);

// A post's outcome as the commands answer it: "<failure_prefix>{}" when no answer came,
// "Webhook retornou status {}" for an answer outside 2xx.
Status answered_ok(const Result<long>& status, const std::string& failure_prefix);

}  // namespace cantrela::webhook
