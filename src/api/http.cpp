/*
 * Performs blocking GET requests with libcurl, each on its own easy handle attached to one
 * process-wide share. During a transfer the header callback records the final status and decides
 * whether the body is wanted, and the body callback then collects the data or ends the transfer.
 * Afterwards http_get separates that deliberate stop from a real failure. Each request works on a
 * copy of the limits, taken under a mutex. A separate helper escapes text for use in an address.
 */
#include "api/http.hpp"

#include <curl/curl.h>

#include <mutex>

namespace cantrela::api {

namespace {

std::mutex g_limits_mutex;
HttpLimits g_limits;

// The one client: libcurl's share of connections, DNS answers and TLS sessions.
struct SharedClient {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by libcurl's own lock number, so a DNS lookup
  // need not wait for the TLS session lock.
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

SharedClient& client() {
  // A static's initialiser runs once even when threads race on the first call, so global setup is
  // complete before the share is handed out.
  static SharedClient* c = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* sc = new SharedClient;  // kept until exit: workers may still use it while statics die
    sc->share = curl_share_init();
    // The unary plus turns the lambda into a plain function pointer, which a variadic option call
    // needs. The access mode is ignored, so shared reads lock exclusively too.
    curl_share_setopt(sc->share, CURLSHOPT_LOCKFUNC,
                      +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
                        static_cast<SharedClient*>(user)->locks[data].lock();
                      });
    curl_share_setopt(sc->share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
      static_cast<SharedClient*>(user)->locks[data].unlock();
    });
    curl_share_setopt(sc->share, CURLSHOPT_USERDATA, sc);
    curl_share_setopt(sc->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(sc->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(sc->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return sc;
  }();
  return *c;
}

struct Transfer {
  CURL* easy = nullptr;
  HttpResponse response;
  bool body_wanted = false;
};

// Runs once per header line; the blank line closing a block is the moment to read the status.
// Returning anything but the full length would make libcurl abort.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  bool blank = (len == 2 && data[0] == '\r' && data[1] == '\n') || (len == 1 && data[0] == '\n');
  if (blank) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {  // an interim 1xx block is followed by the real one
      t->response.status = code;
      t->body_wanted = code <= 299;
    }
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->body_wanted) return 0;  // ends the transfer: that body is never used
  t->response.body.append(data, size * n);
  return size * n;
}

}  // namespace

void set_http_limits(const HttpLimits& limits) {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  g_limits = limits;
}

HttpLimits http_limits() {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  return g_limits;
}

HttpResponse http_get(const std::string& url, const std::vector<std::string>& headers) {
  // Must come before the easy handle is created, since the first call performs libcurl's global
  // setup.
  SharedClient& c = client();
  HttpLimits limits = http_limits();
  Transfer t;
  t.easy = curl_easy_init();
  if (!t.easy) {
    t.response.failure = "não foi possível criar a requisição";
    return t.response;
  }
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  char errbuf[CURL_ERROR_SIZE] = "";

  curl_easy_setopt(t.easy, CURLOPT_SHARE, c.share);
  curl_easy_setopt(t.easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(t.easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);  // time-outs from worker threads
  curl_easy_setopt(t.easy, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
  curl_easy_setopt(t.easy, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(t.easy, CURLOPT_LOW_SPEED_TIME, limits.low_speed_time_s);
  curl_easy_setopt(t.easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(t.easy);
  // Refusing a body makes libcurl report a write error. For a 404 the status is set and the body
  // unwanted, so that error is not counted as a failure; a 200 cut off midway is.
  bool failed = rc != CURLE_OK && (!t.response.status || t.body_wanted);
  // The buffer can stay empty on an error, hence the generic text as a fallback.
  if (failed) t.response.failure = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));

  curl_easy_cleanup(t.easy);
  curl_slist_free_all(list);
  return t.response;
}

std::string encode_path_segment(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned bytes keep the table index within 0 to 15 for non-ASCII text: é in UTF-8 is C3 A9 and
  // becomes %C3%A9. A dot is escaped as well, giving %2E.
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '~' || c == '-';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace cantrela::api
