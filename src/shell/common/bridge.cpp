/*
 * Takes a page's message from raw text to the code that runs it. Text is parsed under a depth
 * limit while repeated keys are noted, then the object goes through the same path as an already
 * parsed message: origin, shape, then routing by the command's prefix. Plain commands go to the
 * dispatcher; those starting with "plugin:" must first pass the access table and take their scopes
 * along to the plugin handler. A foreign sender gets false and no reply.
 */
#include "shell/common/bridge.hpp"

#include "base/log.hpp"
#include "base/text.hpp"

namespace cantrela {
namespace {

struct TooDeep {};

// The parser's own words without its "[json.exception.parse_error.N] " tag; the text it had read
// when it stopped is quoted short.
std::string parse_cause(const std::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  const std::string_view last_read = "; last read: '";
  auto at = what.find(last_read);
  if (at == std::string_view::npos) return std::string(what);
  std::string_view token = what.substr(at + last_read.size());
  // The closing quote is taken off before clipping and put back afterwards, so a shortened token
  // is still quoted on both sides.
  if (token.ends_with('\'')) token.remove_suffix(1);
  return std::string(what.substr(0, at + last_read.size())) + clip_chars(token) + "'";
}

}  // namespace

// The slash after the host matters: without it, any address whose host merely begins with
// "localhost" would pass.
bool is_app_origin(std::string_view uri) { return uri.starts_with("app://localhost/") || uri == "app://localhost"; }

bool Bridge::on_message(std::string_view sender_uri, const std::string& window_label, const Json& message,
                        ReplyFn reply, RepeatedArgKeys repeated) {
  if (!is_app_origin(sender_uri)) return false;
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    reply(Reply::failure("Mensagem inválida: esperado {cmd, args}"));
    return true;
  }
  std::string cmd = message["cmd"].get<std::string>();
  Json args = Json::object();
  // Missing or null args count as an empty object, so handlers always receive an object.
  if (auto it = message.find("args"); it != message.end() && !it->is_null()) {
    if (!it->is_object()) {
      reply(Reply::failure("Mensagem inválida: args de " + cmd + " deve ser um objeto"));
      return true;
    }
    args = *it;
  }
  if (!cmd.starts_with("plugin:")) {
    // `reply` is not moved here because it is still needed when the dispatcher does not know the
    // command.
    if (!dispatcher_.handle(cmd, std::move(args), reply, std::move(repeated)))
      reply(Reply::failure("Command " + cmd + " not found"));
    return true;
  }
  // The window's label stands for its web view too, and the call counts as local because the
  // origin was checked above.
  AclDecision d = check_acl(acl_, cmd, window_label, window_label, true);
  if (!d.allowed) {
    reply(Reply::failure(d.error));
    return true;
  }
  PluginRequest req;
  req.key = cmd;
  size_t bar = cmd.find('|');
  req.plugin = cmd.substr(7, bar - 7);
  req.op = bar == std::string::npos ? "" : cmd.substr(bar + 1);
  req.args = std::move(args);
  req.window_label = window_label;
  req.command_scopes = std::move(d.command_scopes);
  req.global_scope = std::move(d.global_scope);
  plugins_.call(std::move(req), std::move(reply));
  return true;
}

bool Bridge::on_message_text(std::string_view sender_uri, const std::string& window_label,
                             const Result<std::string>& text, ReplyFn reply) {
  if (!is_app_origin(sender_uri)) return false;
  auto invalid = [&](const std::string& cause) {
    reply(Reply::failure("Mensagem inválida: " + cause));
    return true;
  };
  if (!text) return invalid(clip_chars(text.error()));
  Json message;
  RepeatedKeys repeats;
  try {
    message = Json::parse(*text, [&repeats](int depth, Json::parse_event_t event, Json& parsed) {
      // Throwing from the callback stops the parser at once, so a deeply nested message is never
      // built in full.
      if (depth > kMaxMessageDepth) throw TooDeep{};
      repeats.see(event, parsed);
      return true;
    });
  } catch (const TooDeep&) {
    return invalid("aninhada em mais de " + std::to_string(kMaxMessageDepth) + " níveis");
  } catch (const Json::exception& e) {
    return invalid(parse_cause(e));
  }
  // {"args": {"<argument>": {… "<key>" given twice …}}}
  RepeatedArgKeys in_args;
  for (const RepeatedKey& r : repeats.found()) {
    // Only keys directly inside an argument count: path {"args", "slide"} with key "id" gives
    // ("slide", "id"). Other repeats are dropped here, and the last value stands.
    if (r.path.size() == 2 && r.path[0] == "args") in_args.emplace_back(r.path[1], r.key);
  }
  return on_message(sender_uri, window_label, message, std::move(reply), std::move(in_args));
}

bool url_allowed(std::string_view url, const std::vector<const Scope*>& scopes) {
  bool scheme_ok = false;
  for (std::string_view s : {"http://", "https://", "mailto:", "tel:"}) {
    // Something must follow the scheme, so a bare "tel:" fails; the comparison is case-sensitive.
    if (url.size() > s.size() && url.substr(0, s.size()) == s) scheme_ok = true;
  }
  if (!scheme_ok) return false;
  // Spaces and control characters are refused. As unsigned values, bytes above 0x7F are not
  // mistaken for negative ones and pass.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  auto matches = [&](const Json& e) {
    // An entry that lacks a string "url" matches nothing.
    return e.is_object() && e.contains("url") && e["url"].is_string() &&
           wildcard_match(e["url"].get<std::string>(), url);
  };
  return scopes_allow(scopes, matches);
}

}  // namespace cantrela
