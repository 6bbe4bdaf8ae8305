#pragma once
// Addresses of the outside services and the catalogue key: run-time settings from the
// environment with build-time defaults. Only https is taken, or plain http to this machine
// (the test fakes).
#include <string>

namespace cantrela {

struct ServiceConfig {
  std::string catalogue_url;     // origin of /public/chorels and /public/setlists/{id}
  std::string catalogue_key;     // the "x-api-key"; never logged
  std::string webhook_url;       // origin of /webhook/telemetry, /webhook/crash-report, /webhook/feedback
  std::string connectivity_url;  // the whole address of the HEAD check
  std::string site_url;          // origin of /louvores/{apiId} and /projecao-app
};

// Read once, on first use; a refused value is reported on stderr and the default kept.
const ServiceConfig& services();

// Reads the environment again (tests change it between cases).
void reload_services();

// https://…, or http:// to 127.0.0.1 or localhost.
bool acceptable_service_url(const std::string& url);

}  // namespace cantrela
