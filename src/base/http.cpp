/*
 * Sends HTTP requests with libcurl and reports the status, the body and any failure text in a
 * Response. Each Client method sets up a Transfer on the stack, which owns one easy handle, and
 * runs it once with perform. While it runs, on_header recognises the final header block, records
 * the status and decides whether the body is wanted; on_body then passes the bytes to the caller's
 * sink or collects them. Transfers of one Client share DNS, TLS session and connection data,
 * guarded by mutexes in Client::Shared.
 */
#include "base/http.hpp"

#include <curl/curl.h>
#include <glib.h>

#include <mutex>

namespace cantrela::http {

// libcurl asks for a lock by the kind of data it touches, so there is one mutex per kind, indexed
// by curl_lock_data.
struct Client::Shared {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

namespace {

// `user` is the `locks` array handed over as CURLSHOPT_USERDATA. The access mode is ignored, so
// readers exclude each other as writers do.
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<std::mutex*>(user)[data].lock();
}

void share_unlock(CURL*, curl_lock_data data, void* user) { static_cast<std::mutex*>(user)[data].unlock(); }

}  // namespace

Client::Client() : shared_(new Shared) {
  static std::once_flag global;
  // libcurl's process-wide setup runs once, before the first handle of any kind, even when several
  // clients are constructed at the same time.
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  shared_->share = curl_share_init();
  // Without a share object requests still work, only with nothing reused between them: Transfer
  // skips CURLOPT_SHARE for a null share.
  if (shared_->share) {
    curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, share_lock);
    curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, share_unlock);
    curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_->locks);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
}

// Transfers must have ended by now, since libcurl refuses to free a share that a handle still
// uses. The share goes before the mutexes because its cleanup calls the lock functions.
Client::~Client() {
  if (shared_->share) curl_share_cleanup(shared_->share);
  delete shared_;
}

namespace {

// One request: the easy handle, what it answered, and whether its body is read.
struct Transfer {
  // May be null when libcurl cannot create a handle. Callers test it before setting options, and
  // perform turns it into a failure text.
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  bool keep_success_body = false;  // read the body of a 2xx answer
  bool has_body = true;            // false for HEAD
  // Set by on_header once the final status is known. on_body reads it to accept or stop, and
  // perform to tell a broken download from a transfer ended on purpose.
  bool body_wanted = false;
  bool follow = false;               // redirects are followed (by libcurl)
  bool saw_location = false;         // the header block under way names a Location
  // Borrowed from the caller, whose sink must outlive perform.
  const StreamSink* sink = nullptr;  // a streamed body goes here instead of response.body
  Response response;

  // libcurl keeps the addresses of `error` and of this object for its callbacks, which is why a
  // Transfer can be neither copied nor moved.
  Transfer(CURLSH* share, const std::string& url) {
    if (!h) return;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);                  // worker threads; no SIGALRM for time-outs
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is not the server's
    // Addresses come from outside data (catalogue records): never file://, ftp:// and the like.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    if (share) curl_easy_setopt(h, CURLOPT_SHARE, share);
  }
  // libcurl does not copy the header list, so it is freed only here, after the transfer.
  ~Transfer() {
    if (headers) curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void add_header(const char* line) { headers = curl_slist_append(headers, line); }

  // The status is taken at the blank line that ends the final header block.
  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    // The callback gets one complete header line per call; the line holding just CRLF, or a bare
    // LF, closes the block.
    bool blank = (len == 2 && data[0] == '\r' && data[1] == '\n') || (len == 1 && data[0] == '\n');
    if (!blank && len >= 9 && g_ascii_strncasecmp(data, "location:", 9) == 0) t->saw_location = true;
    if (blank) {
      long code = 0;
      curl_easy_getinfo(t->h, CURLINFO_RESPONSE_CODE, &code);
      // A 302 with a Location is skipped when redirects are followed. A 304 without one, or a 302
      // when they are not followed, is the final answer.
      bool redirect = t->follow && t->saw_location && code >= 300 && code <= 399;
      // Cleared for each block, so a Location from one answer cannot make the next one look like a
      // redirect.
      t->saw_location = false;
      if (redirect) return len;  // libcurl goes on to the next address; its body is skipped
      if (code >= 200) {         // an interim 1xx block is followed by the real one
        t->response.status = code;
        t->body_wanted = t->keep_success_body && is_success(code);
        // Stays -1 when the server gives no length. `accept` sees that -1, while `on_start` gets 0
        // for an unknown length as for an empty body.
        curl_off_t length = -1;
        curl_easy_getinfo(t->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (t->body_wanted && t->sink && t->sink->accept) {
          const char* type = nullptr;
          curl_easy_getinfo(t->h, CURLINFO_CONTENT_TYPE, &type);
          // A refusal by the sink keeps the status but ends the transfer below, and perform
          // reports no failure for it.
          if (!t->sink->accept(code, static_cast<int64_t>(length), type ? type : "")) t->body_wanted = false;
        }
        if (t->body_wanted && t->sink && t->sink->on_start) {
          t->sink->on_start(length > 0 ? static_cast<uint64_t>(length) : 0);
        }
        // Ends the transfer here: a body nobody reads is not waited for.
        if (!t->body_wanted && t->has_body) return 0;
      }
    }
    return len;
  }

  static size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->body_wanted) return 0;  // ends the transfer: that body is never used
    // Returning a count other than the one offered makes libcurl stop with a write error. As the
    // body was wanted, a sink that answers false therefore ends in a failure, unlike an answer
    // whose body was unwanted from the start.
    if (t->sink) return t->sink->on_chunk(std::string_view(data, size * n)) ? size * n : 0;
    t->response.body.append(data, size * n);
    return size * n;
  }

  // Runs once per Transfer, since the response is moved out. A 404 gives its status and no
  // failure, although on_header cut it short; a 200 whose body breaks off gives both the status
  // and a failure.
  Response perform() {
    if (!h) {
      response.failure = "falha ao iniciar o cliente HTTP";
      return std::move(response);
    }
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    CURLcode rc = curl_easy_perform(h);
    const char* type = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.content_type = type;
    // Covers a transfer that ended well without on_header having recorded a final block.
    if (rc == CURLE_OK && !response.status) {
      long code = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
      response.status = code;
    }
    // Ending the transfer before an unwanted body is no failure once the status is in.
    if (rc != CURLE_OK && (!response.status || body_wanted)) {
      // The error buffer is usually more specific than the general text for the code, but libcurl
      // may leave it empty.
      response.failure = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
      // The connect limit, the low-speed floor and the total limit all end with this same code.
      response.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    }
    return std::move(response);
  }
};

// Reduces a response to its status. Once a status is in, a later failure is ignored, because these
// callers never read a body.
Result<long> answered(Response r) {
  if (!r.status) return err(r.failure.value_or(""));
  return *r.status;
}

}  // namespace

// The empty sink has no on_chunk, so the body is collected in the response. Redirect handling
// follows get_stream's default.
Response Client::get(const std::string& url, const std::vector<std::string>& headers, const StallLimits& limits) {
  return get_stream(url, headers, limits, StreamSink{});
}

// Only a 2xx body is read; another final status comes back without its body. The sink receives
// bytes as they arrive, so a failure can follow after chunks were already delivered.
Response Client::get_stream(const std::string& url, const std::vector<std::string>& headers, const StallLimits& limits,
                            const StreamSink& sink, long max_redirects) {
  Transfer t(shared_->share, url);
  // Without on_chunk the sink's other callbacks are not consulted either.
  if (sink.on_chunk) t.sink = &sink;
  if (t.h) {
    t.keep_success_body = true;
    // With 0 redirects a 3xx answer is returned as it is. Beyond the allowed number libcurl gives
    // up, and the response has a failure and no status.
    if (max_redirects > 0) {
      t.follow = true;
      curl_easy_setopt(t.h, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(t.h, CURLOPT_MAXREDIRS, max_redirects);
    }
    for (const auto& line : headers) t.add_header(line.c_str());
    curl_easy_setopt(t.h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(t.h, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_s);
    // The two go together: the transfer ends when its speed stays under the given bytes per second
    // for the given seconds. A slow but steady download above the floor is stopped only by the
    // total limit.
    curl_easy_setopt(t.h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    curl_easy_setopt(t.h, CURLOPT_LOW_SPEED_TIME, limits.low_speed_time_s);
    // At 0 libcurl's default stands, which sets no limit on the whole transfer.
    if (limits.total_timeout_s > 0) curl_easy_setopt(t.h, CURLOPT_TIMEOUT, limits.total_timeout_s);
  }
  return t.perform();
}

// Only the status is wanted, so the transfer ends when the final headers are in, even for a 200.
// `timeout` covers the whole request, connecting included.
Result<long> Client::post_json(const std::string& url, const std::string& body, std::chrono::milliseconds timeout) {
  Transfer t(shared_->share, url);
  if (t.h) {
    t.add_header("Content-Type: application/json");
    // The whole body goes at once, without waiting for a "100 Continue" first.
    t.add_header("Expect:");
    curl_easy_setopt(t.h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // The explicit size lets the body contain zero bytes. libcurl does not copy the data given as
    // POSTFIELDS, so `body` must stay unchanged until perform returns.
    curl_easy_setopt(t.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(t.h, CURLOPT_POSTFIELDS, body.data());
  }
  return answered(t.perform());
}

Result<long> Client::head(const std::string& url, std::chrono::milliseconds timeout) {
  Transfer t(shared_->share, url);
  if (t.h) {
    curl_easy_setopt(t.h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // A HEAD answer has no body to cut off, so on_header lets the transfer finish normally and
    // does not abort it.
    t.has_body = false;
    curl_easy_setopt(t.h, CURLOPT_NOBODY, 1L);
  }
  return answered(t.perform());
}

// Gives "404 Not Found" for 404, and "599 <unknown status code>" for a code outside the table.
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

// Works byte by byte, so a UTF-8 "é" (C3 A9) becomes "%C3%A9". "/" is encoded too, which keeps the
// text within one segment, and so is ".": "a b.mp3" becomes "a%20b%2Emp3".
std::string encode_path_segment(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Taken as unsigned, or bytes from 0x80 up could be negative and index outside the digit table.
  for (unsigned char c : text) {
    bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '~' || c == '-';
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

}  // namespace cantrela::http
