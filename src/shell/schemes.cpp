/*
 * Answers the pages' requests for two URI schemes. Registration ties one handler to each scheme,
 * and both handlers share one small record that points at the application definition. The
 * embedded-file handler looks the path up in memory and replies with the whole file or fails the
 * load. The data-file handler has a plan made from method, path and Range header, then lets the
 * plan's status choose between an empty error, a byte range, bare headers or a streamed file.
 * Response headers are built first and given away with the reply.
 */
#include "shell/schemes.hpp"

#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.hpp"
#include "shell/common/bridge.hpp"
#include "shell/common/embedded.hpp"
#include "shell/common/local_files.hpp"
#include "shell/guard.hpp"
#include "shell/owned.hpp"

namespace cantrela {
namespace {

// `headers` is handed over to the response.
void finish_bytes(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
                  SoupMessageHeaders* headers) {
  // Copies the body, so the stream stays valid after this function returns and the string is gone.
  GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
  auto stream = own(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = own(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
  if (headers) webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Shared by both handlers; only the embedded-file one reads log_served.
struct SchemeData {
  const AppDefinition* definition;
  bool log_served;
};

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data_ptr) {
  guarded([&] {
    const auto& data = *static_cast<const SchemeData*>(data_ptr);
    const AppDefinition& definition = *data.definition;
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ResolvedAsset> asset;
    auto started = std::chrono::steady_clock::now();
    // Any other origin leaves the asset empty and ends in the not-found error below.
    if (is_app_origin(uri)) {
      const char* path = webkit_uri_scheme_request_get_path(request);
      asset = resolve_app_path(definition.assets, path ? path : "/");
    }
    // Logged before the reply, which moves the bytes out and would leave no size to report.
    if (asset && data.log_served) {
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
      out_line("[app] " + asset->key + " " + std::to_string(asset->bytes.size()) + " bytes " +
               std::to_string(us.count()) + " us");
    }
    // A missing file fails the load itself; the page gets no response with a 404 status.
    if (!asset) {
      GErrorPtr e(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "não encontrado: %s", uri.c_str()));
      webkit_uri_scheme_request_finish_error(request, e.get());
      return;
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The policy governs documents, so scripts, styles and images go without it.
    if (asset->mime == "text/html") {
      soup_message_headers_append(headers, "Content-Security-Policy",
                                  definition.security.content_security_policy.c_str());
    }
    finish_bytes(request, 200, asset->mime, std::move(asset->bytes), headers);
  });
}

// A part of the file: 206 with its Content-Range (and no body for HEAD).
void finish_range(WebKitURISchemeRequest* request, const AssetPlan& plan, bool head, SoupMessageHeaders* headers) {
  // Room for three 20-digit numbers and the text around them, 69 characters with the terminator.
  char range[96];
  // The end is inclusive: start 100, length 50 and total 1000 give "bytes 100-149/1000". The
  // length must be at least 1, or the subtraction would name a byte before the start.
  std::snprintf(range, sizeof range, "bytes %llu-%llu/%llu", static_cast<unsigned long long>(plan.start),
                static_cast<unsigned long long>(plan.start + plan.length - 1),
                static_cast<unsigned long long>(plan.total));
  soup_message_headers_append(headers, "Content-Range", range);
  std::string part;
  if (!head) {
    part.resize(plan.length);
    size_t got = 0;
    // One pread may return less than was asked, so reading goes on from what has arrived; a
    // signal's interruption is retried, while end of file or another error stops it.
    while (got < part.size()) {
      ssize_t n = ::pread(plan.file.get(), part.data() + got, part.size() - got, static_cast<off_t>(plan.start + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // Drops the zero filling left when the file ended early, so it is not sent as content.
    part.resize(got);
  }
  finish_bytes(request, 206, plan.mime, std::move(part), headers);
}

// The whole file, streamed from the descriptor that was checked.
void finish_stream(WebKitURISchemeRequest* request, AssetPlan& plan, SoupMessageHeaders* headers) {
  // The stream takes the descriptor over and closes it, since reading goes on after this function
  // has returned and the plan is gone.
  auto stream = own(g_unix_input_stream_new(plan.file.release(), TRUE));
  auto response = own(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(plan.total)));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), plan.mime.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data_ptr) {
  guarded([&] {
    const AppDefinition& definition = *static_cast<const SchemeData*>(data_ptr)->definition;
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* range = in ? soup_message_headers_get_one(in, "Range") : nullptr;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    AssetPlan plan;
    plan.status = 404;
    if (uri.starts_with("asset://localhost/")) {
      const char* path = webkit_uri_scheme_request_get_path(request);
      plan = plan_asset(method ? method : "GET", path ? path : "/",
                        range ? std::optional<std::string>(range) : std::nullopt, definition.security.asset_scope,
                        PathVariables::from_environment());
    }
    // Made before the status is looked at, so errors carry the cross-origin headers too and the
    // page can read their status. Each of the four exits below hands these headers on exactly
    // once.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", kAppOrigin);
    soup_message_headers_append(headers, "Access-Control-Expose-Headers",
                                "Content-Range, Accept-Ranges, Content-Length");
    soup_message_headers_append(headers, "Accept-Ranges", "bytes");
    if (plan.status == 416) {
      soup_message_headers_append(headers, "Content-Range", ("bytes */" + std::to_string(plan.total)).c_str());
    }
    if (plan.status != 200 && plan.status != 206) {
      finish_bytes(request, plan.status, "text/plain", "", headers);
      return;
    }
    bool head = method && std::string_view(method) == "HEAD";
    // Tested before the plain HEAD case, so a HEAD with a range still gets 206 and its
    // Content-Range.
    if (plan.status == 206) return finish_range(request, plan, head, headers);
    if (head) return finish_bytes(request, 200, plan.mime, "", headers);
    finish_stream(request, plan, headers);
  });
}

}  // namespace

void register_schemes(WebKitWebContext* context, const AppDefinition& definition, bool log_served) {
  // Lives as long as the process's one context.
  auto* data = new SchemeData{&definition, log_served};
  webkit_web_context_register_uri_scheme(context, "app", on_app_scheme, data, nullptr);
  webkit_web_context_register_uri_scheme(context, "asset", on_asset_scheme, data, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"app", "asset"}) {
    // Secure keeps pages from treating these addresses as mixed content; CORS-enabled lets an app
    // page fetch from the asset scheme, whose replies name the app's origin as allowed.
    webkit_security_manager_register_uri_scheme_as_secure(sm, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme);
  }
}

}  // namespace cantrela
