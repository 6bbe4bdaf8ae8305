#pragma once
// What every page message goes through before anything runs: the sender's origin, the
// message's shape, the access-control check of plugin calls, and the routing to the
// program's dispatcher or to a plugin.
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatcher.hpp"
#include "shell/common/acl.hpp"

namespace cantrela {

struct PluginRequest {
  std::string key;     // "plugin:window|show"
  std::string plugin;  // "window"
  std::string op;      // "show"
  Json args;
  std::string window_label;           // of the calling page
  std::vector<Scope> command_scopes;  // of the grants the call passed with
  Scope global_scope;                 // of the plugin
};

class PluginHandler {
 public:
  virtual ~PluginHandler() = default;
  // Exactly one reply, now or later, from any thread.
  virtual void call(PluginRequest request, ReplyFn reply) = 0;
};

// A page of the program: the app origin, "app://localhost/…".
bool is_app_origin(std::string_view uri);

class Bridge {
 public:
  Bridge(Dispatcher& dispatcher, const AclTable& acl, PluginHandler& plugins)
      : dispatcher_(dispatcher), acl_(acl), plugins_(plugins) {}

  // A message {cmd, args} from the page at `sender_uri` in the window `window_label`. Returns
  // false, and never replies, when the sender is not one of the program's pages. `repeated`: the
  // keys its text named twice inside an argument, refused where a record is read.
  bool on_message(std::string_view sender_uri, const std::string& window_label, const Json& message, ReplyFn reply,
                  RepeatedArgKeys repeated = {});

  // The same message as the page's JSON text, or the reason the page's value gave no text. A
  // message that cannot be read is answered "Mensagem inválida: {cause}"; a key given twice keeps
  // its last value, except inside a record that an argument holds.
  bool on_message_text(std::string_view sender_uri, const std::string& window_label, const Result<std::string>& text,
                       ReplyFn reply);

 private:
  Dispatcher& dispatcher_;
  const AclTable& acl_;
  PluginHandler& plugins_;
};

// Deeper messages are refused before anything walks them (copies and dumps of a value recurse
// once per level).
inline constexpr int kMaxMessageDepth = 1000;

// The opener's rule: http, https, mailto and tel addresses that an allow entry {"url": pattern}
// of the scopes matches ("*" matches anything) and no deny entry does.
bool url_allowed(std::string_view url, const std::vector<const Scope*>& scopes);

}  // namespace cantrela
