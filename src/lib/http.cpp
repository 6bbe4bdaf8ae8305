/*
 * Sends small HTTP requests through libcurl and reports only the status code; response bodies are
 * thrown away. Each request gets an Easy handle of its own, set up by common and run by perform,
 * which blocks until the transfer ends. The handles attach to the Client's share object, so
 * requests from several threads can reuse DNS results, TLS sessions and connections. A transfer
 * that fails is an error, whereas a 404 or 500 is an ordinary result, which status_text can put
 * into words.
 */
#include "lib/http.hpp"

#include <curl/curl.h>

#include <mutex>

namespace cantrela::http {

// Has one mutex for each kind of data libcurl can share, so work on the DNS cache does not hold up
// work on the connections.
struct Client::Shared {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

namespace {

// libcurl passes back the locks array as user and the kind of data as the index. The requested
// access is ignored: readers take the mutex exclusively too.
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<std::mutex*>(user)[data].lock();
}

void share_unlock(CURL*, curl_lock_data data, void* user) { static_cast<std::mutex*>(user)[data].unlock(); }

// Must claim every byte: a smaller count makes libcurl abort the transfer with a write error.
// Without this callback libcurl would write the body to standard output.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

// The global set-up runs once per process, before any other libcurl call here, and call_once makes
// clients created at the same moment wait for it. If no share object can be had, the client still
// works, with nothing reused between requests.
Client::Client() : shared_(new Shared) {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  shared_->share = curl_share_init();
  if (shared_->share) {
    // The lock callbacks and their mutexes are in place before any request can attach to the
    // share.
    curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, share_lock);
    curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, share_unlock);
    curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_->locks);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
}

// The share goes first because its clean-up still calls the lock callbacks, which use the mutexes
// in shared_. Requests must have ended by then, as libcurl does not free a share that a handle is
// still using.
Client::~Client() {
  if (shared_->share) curl_share_cleanup(shared_->share);
  delete shared_;
}

namespace {

// Owns what one request needs and frees it on every return path. The header list and the error
// buffer sit beside the handle because libcurl keeps only pointers to them, so they must last as
// long as the transfer.
struct Easy {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  ~Easy() {
    if (headers) curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }
};

// Prefers the detailed text in the error buffer and falls back to libcurl's general one when the
// buffer is empty. Redirects are not followed, so a 301 comes back as 301.
Result<long> perform(Easy& e) {
  CURLcode rc = curl_easy_perform(e.h);
  if (rc != CURLE_OK) return err(e.error[0] ? std::string(e.error) : std::string(curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// The time limit covers the whole request, connecting included, and libcurl takes 0 as no limit.
// The URL string is copied by libcurl, but the error buffer is not, so e must stay in place until
// the request is over.
void common(Easy& e, CURLSH* share, const std::string& url, std::chrono::milliseconds timeout) {
  curl_easy_setopt(e.h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, e.error);
  curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);  // worker threads; no SIGALRM for time-outs
  curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, discard);
  if (share) curl_easy_setopt(e.h, CURLOPT_SHARE, share);
}

}  // namespace

Result<long> Client::post_json(const std::string& url, const std::string& body, std::chrono::milliseconds timeout) {
  Easy e;
  if (!e.h) return err("falha ao iniciar o cliente HTTP");
  common(e, shared_->share, url, timeout);
  e.headers = curl_slist_append(e.headers, "Content-Type: application/json");
  // The whole body goes at once, without waiting for a "100 Continue" first.
  e.headers = curl_slist_append(e.headers, "Expect:");
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
  // The explicit size lets a body contain zero bytes; without it libcurl would measure up to the
  // first one. The body itself is not copied, which works because perform finishes before this
  // method returns.
  curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(e.h, CURLOPT_POSTFIELDS, body.data());
  return perform(e);
}

Result<long> Client::head(const std::string& url, std::chrono::milliseconds timeout) {
  Easy e;
  if (!e.h) return err("falha ao iniciar o cliente HTTP");
  common(e, shared_->share, url, timeout);
  // Turns the request into a HEAD, so the server's headers are read and no body is expected.
  curl_easy_setopt(e.h, CURLOPT_NOBODY, 1L);
  return perform(e);
}

// Gives the number with its standard phrase: 404 becomes "404 Not Found". A code outside the table
// keeps its number, so 299 becomes "299 <unknown status code>".
std::string status_text(long status) {
  const char* phrase = nullptr;
  switch (status) {
    case 100: phrase = "Continue"; break;
    case 101: phrase = "Switching Protocols"; break;
    case 102: phrase = "Processing"; break;
    case 103: phrase = "Early Hints"; break;
    case 200: phrase = "OK"; break;
    case 201: phrase = "Created"; break;
    case 202: phrase = "Accepted"; break;
    case 203: phrase = "Non-Authoritative Information"; break;
    case 204: phrase = "No Content"; break;
    case 205: phrase = "Reset Content"; break;
    case 206: phrase = "Partial Content"; break;
    case 207: phrase = "Multi-Status"; break;
    case 208: phrase = "Already Reported"; break;
    case 226: phrase = "IM Used"; break;
    case 300: phrase = "Multiple Choices"; break;
    case 301: phrase = "Moved Permanently"; break;
    case 302: phrase = "Found"; break;
    case 303: phrase = "See Other"; break;
    case 304: phrase = "Not Modified"; break;
    case 305: phrase = "Use Proxy"; break;
    case 307: phrase = "Temporary Redirect"; break;
    case 308: phrase = "Permanent Redirect"; break;
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 402: phrase = "Payment Required"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 405: phrase = "Method Not Allowed"; break;
    case 406: phrase = "Not Acceptable"; break;
    case 407: phrase = "Proxy Authentication Required"; break;
    case 408: phrase = "Request Timeout"; break;
    case 409: phrase = "Conflict"; break;
    case 410: phrase = "Gone"; break;
    case 411: phrase = "Length Required"; break;
    case 412: phrase = "Precondition Failed"; break;
    case 413: phrase = "Content Too Large"; break;
    case 414: phrase = "URI Too Long"; break;
    case 415: phrase = "Unsupported Media Type"; break;
    case 416: phrase = "Range Not Satisfiable"; break;
    case 417: phrase = "Expectation Failed"; break;
    case 418: phrase = "I'm a teapot"; break;
    case 421: phrase = "Misdirected Request"; break;
    case 422: phrase = "Unprocessable Content"; break;
    case 423: phrase = "Locked"; break;
    case 424: phrase = "Failed Dependency"; break;
    case 425: phrase = "Too Early"; break;
    case 426: phrase = "Upgrade Required"; break;
    case 428: phrase = "Precondition Required"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 431: phrase = "Request Header Fields Too Large"; break;
    case 451: phrase = "Unavailable For Legal Reasons"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 501: phrase = "Not Implemented"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    case 505: phrase = "HTTP Version Not Supported"; break;
    case 506: phrase = "Variant Also Negotiates"; break;
    case 507: phrase = "Insufficient Storage"; break;
    case 508: phrase = "Loop Detected"; break;
    case 510: phrase = "Not Extended"; break;
    case 511: phrase = "Network Authentication Required"; break;
    default: break;
  }
  return std::to_string(status) + " " + (phrase ? phrase : "<unknown status code>");
}

}  // namespace cantrela::http
