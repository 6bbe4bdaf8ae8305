// JSON control routes, so that tests in other processes can script the server:
//   POST   /__control/route     {"method","path"|"prefix", reply fields | "replies":[...]}
//   GET    /__control/requests  recorded requests, oldest first
//   DELETE /__control/requests  forget recorded requests
//   POST   /__control/reset     forget routes and requests
// Reply fields: status, body, bodyBase64, json, headers ({name: value} or
// [[name, value], ...]), delayMs, never, close, bytesPerSecond,
// stallAfterBytes, ranges, file. Unknown fields are refused, so a typo in a
// test fails loudly instead of scripting nothing.
#include <nlohmann/json.hpp>

#include <stdexcept>

#include "fake_server.hpp"

namespace cantrela::testing {

namespace {

using nlohmann::json;

// Shared by both directions: encoding indexes it with a 6-bit value and decoding takes a
// character's position as that value, so the order must not change.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Three bytes make 24 bits, cut into four 6-bit indexes: 00 01 02 gives 0, 0, 4, 2 and so
  // "AAEC". Adding to i, rather than subtracting from the unsigned size, keeps very short inputs
  // from wrapping round.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  // A single byte left over fills two characters: FF gives indexes 63 and 48, so "/w==".
  if (i + 1 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// Collects 6 bits per character and writes a byte once 8 are there: "/w==" gives 63, then 4080
// with 12 bits held, and 4080 >> 4 is the byte FF. Bits at the end that make no whole byte are
// dropped.
std::string base64_decode(std::string_view in) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char ch : in) {
    if (ch == '=' || ch == '\n' || ch == '\r') continue;
    const char* p = std::char_traits<char>::find(kAlphabet, 64, ch);
    if (!p) throw std::invalid_argument("bodyBase64 is not Base64");
    acc = acc << 6 | static_cast<unsigned>(p - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// A missing key and a value of the wrong type both end as one error that names the key, which the
// control handler sends back to the caller.
template <typename T>
T get(const json& j, const char* key) {
  try {
    return j.at(key).get<T>();
  } catch (const json::exception&) {
    throw std::invalid_argument(std::string("bad value for \"") + key + "\"");
  }
}

Reply parse_reply(const json& j) {
  if (!j.is_object()) throw std::invalid_argument("a reply must be a JSON object");
  Reply r;
  // nlohmann's json walks an object in key order, not as written: if several body fields are
  // given, "json" overrides "bodyBase64", which overrides "body", and the Content-Type added for
  // "json" follows those from "headers".
  for (const auto& [key, value] : j.items()) {
    if (key == "status") r.status = get<int>(j, "status");
    else if (key == "body") r.body = get<std::string>(j, "body");
    else if (key == "bodyBase64") r.body = base64_decode(get<std::string>(j, "bodyBase64"));
    else if (key == "json") {
      r.body = value.dump();
      r.headers.push_back({"Content-Type", "application/json"});
    } else if (key == "headers") {
      if (value.is_object()) {
        for (const auto& [name, v] : value.items()) r.headers.push_back({name, get<std::string>(value, name.c_str())});
      } else if (value.is_array()) {
        // A list of pairs keeps the order and can repeat a name, which an object can't.
        for (const auto& pair : value) {
          if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
            throw std::invalid_argument("headers: expected [name, value] pairs");
          r.headers.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
        }
      } else {
        throw std::invalid_argument("headers: expected an object or a list of pairs");
      }
    } else if (key == "delayMs") r.delay = std::chrono::milliseconds(get<long long>(j, "delayMs"));
    else if (key == "never") r.never_answer = get<bool>(j, "never");
    else if (key == "close") r.close_without_answer = get<bool>(j, "close");
    else if (key == "bytesPerSecond") r.bytes_per_second = get<std::size_t>(j, "bytesPerSecond");
    else if (key == "stallAfterBytes") r.stall_after = get<std::size_t>(j, "stallAfterBytes");
    else if (key == "ranges") r.ranges = get<bool>(j, "ranges");
    else if (key == "file") r.file = get<std::string>(j, "file");
    else throw std::invalid_argument("unknown reply field \"" + key + "\"");
  }
  return r;
}

// Takes out the route's own fields and leaves the rest in reply_fields, so a misspelt route field
// is refused by parse_reply as an unknown reply field, or by the "not both" check when "replies"
// is given.
Route parse_route(const json& j) {
  if (!j.is_object()) throw std::invalid_argument("a route must be a JSON object");
  Route route;
  json reply_fields = json::object();
  bool has_path = false;
  for (const auto& [key, value] : j.items()) {
    if (key == "method") route.method = get<std::string>(j, "method");
    else if (key == "path" || key == "prefix") {
      if (has_path) throw std::invalid_argument("give either \"path\" or \"prefix\"");
      has_path = true;
      route.path = get<std::string>(j, key.c_str());
      route.prefix = key == "prefix";
    } else if (key == "replies") {
      if (!value.is_array() || value.empty()) throw std::invalid_argument("replies: expected a non-empty list");
      for (const auto& r : value) route.replies.push_back(parse_reply(r));
    } else {
      reply_fields[key] = value;
    }
  }
  if (!has_path) throw std::invalid_argument("a route needs \"path\" or \"prefix\"");
  // rfind from position 0 can only match at the start, so a shorter prefix such as "/" still
  // passes.
  if (route.path.rfind("/__control/", 0) == 0) throw std::invalid_argument("/__control/ is reserved");
  if (!route.replies.empty() && !reply_fields.empty())
    throw std::invalid_argument("give either \"replies\" or reply fields, not both");
  // With just a path, reply_fields is an empty object and the route answers with a default Reply:
  // status 200, no body.
  if (route.replies.empty()) route.replies.push_back(parse_reply(reply_fields));
  return route;
}

// Headers go out twice: as an object with lower-case names, where X-A: 1 and x-a: 2 merge to
// "x-a": "1, 2", and as a list that keeps spelling, order and repeats.
json to_json(const Request& r, std::chrono::steady_clock::time_point start) {
  json headers = json::object();
  json list = json::array();
  for (const auto& h : r.headers) {
    std::string name = h.name;
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    headers[name] = headers.contains(name) ? headers[name].get<std::string>() + ", " + h.value : h.value;
    list.push_back({h.name, h.value});
  }
  return {
      {"method", r.method},
      {"target", r.target},
      {"path", r.path},
      {"query", r.query},
      {"headers", headers},
      {"headerList", list},
      {"body", r.body},
      {"bodyBase64", base64_encode(r.body)},
      {"atMs", std::chrono::duration_cast<std::chrono::milliseconds>(r.received_at - start).count()},
  };
}

// Recorded bodies may hold bytes that aren't UTF-8, on which a default dump throws; here they
// become replacement characters, while bodyBase64 still carries the exact bytes.
Reply json_reply(const json& j, int status = 200) {
  return Reply::json(j.dump(-1, ' ', false, json::error_handler_t::replace), status);
}

}  // namespace

void install_control_api(FakeServer& server) {
  server.add({
      .method = "*",
      .path = "/__control/",
      .prefix = true,
      .handler =
          [&server](const Request& req) {
            try {
              if (req.method == "POST" && req.path == "/__control/route") {
                // The body is parsed in full before add runs, so a refused route leaves the
                // earlier ones as they were.
                server.add(parse_route(json::parse(req.body)));
                return json_reply({{"ok", true}});
              }
              if (req.method == "GET" && req.path == "/__control/requests") {
                json out = json::array();
                for (const auto& r : server.requests()) out.push_back(to_json(r, server.started_at()));
                return json_reply(out);
              }
              if (req.method == "DELETE" && req.path == "/__control/requests") {
                server.clear_requests();
                return json_reply({{"ok", true}});
              }
              if (req.method == "POST" && req.path == "/__control/reset") {
                server.reset();
                // reset has just dropped this control route too; without installing it again,
                // later control requests would get 404.
                install_control_api(server);
                return json_reply({{"ok", true}});
              }
              return json_reply({{"error", "unknown control request " + req.method + " " + req.path}}, 404);
            } catch (const std::exception& e) {
              return json_reply({{"error", e.what()}}, 400);
            }
          },
      .record = false,
  });
}

}  // namespace cantrela::testing
