/*
 * Turns environment variables and compiled-in defaults into one shared ServiceConfig. The first
 * services() call runs load() under g_mutex and later calls reuse the result, while
 * reload_services() runs it again whatever g_loaded says. Each setting passes through from_env,
 * which checks addresses with acceptable_service_url, so a refused variable costs a log line and
 * not the start of the program.
 */
#include "base/services.hpp"

#include <cstdlib>
#include <mutex>

#include "base/log.hpp"

#ifndef CANTRELA_DEFAULT_CATALOGUE_URL
#define CANTRELA_DEFAULT_CATALOGUE_URL "https://api.cantrela.app"
#endif
#ifndef CANTRELA_DEFAULT_CATALOGUE_KEY
#define CANTRELA_DEFAULT_CATALOGUE_KEY ""
#endif
#ifndef CANTRELA_DEFAULT_WEBHOOK_URL
#define CANTRELA_DEFAULT_WEBHOOK_URL "https://automacao.cantrela.app"
#endif
#ifndef CANTRELA_DEFAULT_CONNECTIVITY_URL
#define CANTRELA_DEFAULT_CONNECTIVITY_URL "https://www.google.com/generate_204"
#endif
#ifndef CANTRELA_DEFAULT_SITE_URL
#define CANTRELA_DEFAULT_SITE_URL "https://cantrela.app"
#endif

namespace cantrela {
namespace {

std::mutex g_mutex;
ServiceConfig g_config;
bool g_loaded = false;

// The authority is exactly the host, with or without a port: "127.0.0.1:80@example.com" names
// example.com.
bool host_is_local(const std::string& rest) {
  std::string authority = rest.substr(0, rest.find('/'));
  for (const char* host : {"127.0.0.1", "localhost"}) {
    std::string h = host;
    if (authority == h) return true;
    if (authority.size() > h.size() + 1 && authority.compare(0, h.size() + 1, h + ":") == 0 &&
        authority.find_first_not_of("0123456789", h.size() + 1) == std::string::npos) {
      return true;
    }
  }
  return false;
}

std::string from_env(const char* name, const char* fallback, bool is_url) {
  const char* v = std::getenv(name);
  // A variable set to an empty text counts as unset. The fallback is returned as it stands,
  // without the address check or the slash trimming below.
  if (!v || !*v) return fallback;
  std::string value = v;
  if (is_url && !acceptable_service_url(value)) {
    err_line(std::string("[config] ") + name +
             " recusado (use https, ou http para 127.0.0.1/localhost); usando o padrão");
    return fallback;
  }
  // A trailing slash would double the one of every path joined to the origin.
  while (is_url && value.size() > 8 && value.back() == '/') value.pop_back();
  return value;
}

void load() {
  g_config.catalogue_url = from_env("CANTRELA_CATALOGUE_URL", CANTRELA_DEFAULT_CATALOGUE_URL, true);
  // The key is no address, so it is taken unchanged.
  g_config.catalogue_key = from_env("CANTRELA_CATALOGUE_KEY", CANTRELA_DEFAULT_CATALOGUE_KEY, false);
  g_config.webhook_url = from_env("CANTRELA_WEBHOOK_URL", CANTRELA_DEFAULT_WEBHOOK_URL, true);
  g_config.connectivity_url = from_env("CANTRELA_CONNECTIVITY_URL", CANTRELA_DEFAULT_CONNECTIVITY_URL, true);
  g_config.site_url = from_env("CANTRELA_SITE_URL", CANTRELA_DEFAULT_SITE_URL, true);
  g_loaded = true;
}

}  // namespace

bool acceptable_service_url(const std::string& url) {
  const std::string https = "https://", http = "http://";
  if (url.compare(0, https.size(), https) == 0) return url.size() > https.size();
  if (url.compare(0, http.size(), http) == 0) return host_is_local(url.substr(http.size()));
  return false;
}

const ServiceConfig& services() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_loaded) load();
  return g_config;
}

void reload_services() {
  std::lock_guard<std::mutex> lock(g_mutex);
  load();
}

}  // namespace cantrela
