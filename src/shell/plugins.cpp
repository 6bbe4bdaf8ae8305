#include "shell/plugins.hpp"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/build_info.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "shell/common/local_files.hpp"
#include "shell/guard.hpp"

namespace cantrela {
namespace {

struct BadArgs {
  std::string text;
};

[[noreturn]] void bad(const PluginRequest& r, const char* key, const std::string& why) {
  throw BadArgs{"invalid args `" + std::string(key) + "` for command `" + r.key + "`: " + why};
}

const Json* find(const Json& args, const char* key) {
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

std::string text_arg(const PluginRequest& r, const Json& args, const char* key) {
  const Json* v = find(args, key);
  if (!v || !v->is_string()) bad(r, key, "expected a string");
  return v->get<std::string>();
}

bool bool_arg(const PluginRequest& r, const Json& args, const char* key) {
  const Json* v = find(args, key);
  if (!v || !v->is_boolean()) bad(r, key, "expected a boolean");
  return v->get<bool>();
}

double number_arg(const PluginRequest& r, const Json& args, const char* key) {
  const Json* v = find(args, key);
  if (!v || !v->is_number()) bad(r, key, "expected a number");
  return v->get<double>();
}

Reply status_reply(const Status& s) { return s ? Reply::success(nullptr) : Reply::failure(s.error()); }

std::vector<const Scope*> scopes_of(const PluginRequest& r) {
  std::vector<const Scope*> out;
  for (const auto& s : r.command_scopes) out.push_back(&s);
  out.push_back(&r.global_scope);
  return out;
}

std::string not_available(const PluginRequest& r) { return "Operação não disponível: " + r.key; }

// The path the program was started from. An update renames a new file over it; /proc/self/exe
// would still run the old one.
std::string executable_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("/proc/self/exe");
}

}  // namespace

ShellPlugins::ShellPlugins(GtkShell& shell, TaskPool& tasks, std::vector<std::string> argv,
                           std::function<void()> before_exec)
    : shell_(shell),
      tasks_(tasks),
      argv_(std::move(argv)),
      executable_(executable_path()),
      before_exec_(std::move(before_exec)) {}

bool valid_window_label(std::string_view label) {
  if (label.empty()) return false;
  for (unsigned char c : label)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

std::optional<std::string> app_url(std::string_view url) {
  std::string origin = std::string(kAppOrigin) + "/";
  if (url.starts_with(origin)) return std::string(url);
  if (url.find(':') != std::string_view::npos && url.find(':') < url.find_first_of("/?#")) return std::nullopt;
  if (url.starts_with("//")) return std::nullopt;
  while (url.starts_with('/')) url.remove_prefix(1);
  return origin + std::string(url);
}

void ShellPlugins::call(PluginRequest request, ReplyFn reply) {
  try {
    const std::string& p = request.plugin;
    if (p == "window") return window_op(request, reply);
    if (p == "webview" && request.op == "create_webview_window") return create_webview_window(request, reply);
    if (p == "event") return event_op(request, reply);
    if (p == "dialog" && request.op == "open") return dialog_open(request, reply);
    if (p == "fs" && request.op == "read_file") return read_file(request, reply);
    if (p == "opener" && request.op == "open_url") return open_url(request, reply);
    if (p == "process") return process_op(request, reply);
    if (p == "updater") {
      reply(Reply::failure("Atualizações automáticas ainda não estão disponíveis nesta versão."));
      return;
    }
    if (p == "app" && request.op == "version") return reply(Reply::success(kAppVersion));
    if (p == "app" && request.op == "name") return reply(Reply::success(kProductName));
    if (p == "app" && request.op == "identifier") return reply(Reply::success(kAppIdentifier));
    reply(Reply::failure(not_available(request)));
  } catch (const BadArgs& e) {
    reply(Reply::failure(e.text));
  }
}

void ShellPlugins::window_op(const PluginRequest& r, const ReplyFn& reply) {
  const std::string& op = r.op;
  if (op == "get_all_windows") {
    Json list = Json::array();
    for (const auto& l : shell_.labels()) list.push_back(l);
    return reply(Reply::success(list));
  }
  const Json* l = find(r.args, "label");
  if (l && !l->is_string()) bad(r, "label", "expected a string");
  std::string label = l ? l->get<std::string>() : r.window_label;
  if (op == "outer_position") {
    auto pos = shell_.outer_position(label);
    if (!pos) return reply(Reply::failure(pos.error()));
    return reply(Reply::success(Json{{"x", pos->first}, {"y", pos->second}}));
  }
  if (op == "show") return reply(status_reply(shell_.show_window(label)));
  if (op == "hide") return reply(status_reply(shell_.hide_window(label)));
  if (op == "destroy") return reply(status_reply(shell_.destroy_window(label)));
  if (op == "close") return reply(status_reply(shell_.close_window(label)));
  if (op == "set_focus") return reply(status_reply(shell_.focus_window(label)));
  if (op == "center") return reply(status_reply(shell_.center_window(label)));
  if (op == "set_fullscreen" || op == "set_simple_fullscreen")
    return reply(status_reply(shell_.set_fullscreen(label, bool_arg(r, r.args, "value"))));
  if (op == "set_always_on_top") return reply(status_reply(shell_.set_always_on_top(label, bool_arg(r, r.args, "value"))));
  if (op == "set_title") return reply(status_reply(shell_.set_title(label, text_arg(r, r.args, "value"))));
  if (op == "set_position" || op == "set_size") {
    const Json* v = find(r.args, "value");
    if (!v || !v->is_object()) bad(r, "value", "expected an object");
    if (op == "set_position")
      return reply(status_reply(shell_.set_position(label, number_arg(r, *v, "x"), number_arg(r, *v, "y"))));
    return reply(status_reply(shell_.set_inner_size(label, number_arg(r, *v, "width"), number_arg(r, *v, "height"))));
  }
  reply(Reply::failure(not_available(r)));
}

void ShellPlugins::create_webview_window(const PluginRequest& r, const ReplyFn& reply) {
  const Json* o = find(r.args, "options");
  if (!o || !o->is_object()) bad(r, "options", "expected an object");
  WindowSpec def;
  def.label = text_arg(r, *o, "label");
  if (!valid_window_label(def.label)) bad(r, "options", "invalid window label " + def.label);
  std::string url = text_arg(r, *o, "url");
  auto full = app_url(url);
  if (!full) return reply(Reply::failure("Endereço fora do app: " + url));
  def.url = *full;
  if (find(*o, "title")) def.title = text_arg(r, *o, "title");
  if (find(*o, "x")) def.x = number_arg(r, *o, "x");
  if (find(*o, "y")) def.y = number_arg(r, *o, "y");
  if (find(*o, "width")) def.width = number_arg(r, *o, "width");
  if (find(*o, "height")) def.height = number_arg(r, *o, "height");
  if (find(*o, "visible")) def.visible = bool_arg(r, *o, "visible");
  if (find(*o, "decorations")) def.decorations = bool_arg(r, *o, "decorations");
  if (find(*o, "resizable")) def.resizable = bool_arg(r, *o, "resizable");
  if (find(*o, "alwaysOnTop")) def.always_on_top = bool_arg(r, *o, "alwaysOnTop");
  if (find(*o, "focus")) def.focus = bool_arg(r, *o, "focus");
  if (find(*o, "skipTaskbar")) def.skip_taskbar = bool_arg(r, *o, "skipTaskbar");
  reply(status_reply(shell_.build_window(def, nullptr)));
}

void ShellPlugins::event_op(const PluginRequest& r, const ReplyFn& reply) {
  if (r.op == "listen") {
    text_arg(r, r.args, "event");
    return reply(Reply::success(next_listener_.fetch_add(1)));
  }
  if (r.op == "unlisten") {
    text_arg(r, r.args, "event");
    return reply(Reply::success(nullptr));
  }
  if (r.op == "emit") {
    std::string event = text_arg(r, r.args, "event");
    auto it = r.args.find("payload");
    shell_.emit_from_page(event, it == r.args.end() ? Json(nullptr) : *it);
    return reply(Reply::success(nullptr));
  }
  reply(Reply::failure(not_available(r)));
}

void ShellPlugins::dialog_open(const PluginRequest& r, const ReplyFn& reply) {
  Json options = Json::object();
  if (const Json* o = find(r.args, "options")) {
    if (!o->is_object()) bad(r, "options", "expected an object");
    options = *o;
  }
  // Only true turns a flag on; value() would throw on another type and end the program.
  auto flag = [&](const char* key) {
    auto it = options.find(key);
    return it != options.end() && *it == true;
  };
  bool multiple = flag("multiple");
  bool directory = flag("directory");

  // Test hook: the answer comes from a file instead of the operator.
  if (const char* answer_file = std::getenv("CANTRELA_TEST_DIALOG"); shell_.automation() && answer_file && *answer_file) {
    out_line("[dialog] open " + options.dump());
    std::ifstream in(answer_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto answer = parse_strict(text.str());
    return reply(Reply::success(answer ? *answer : Json(nullptr)));
  }

  auto parent = shell_.window(r.window_label);
  std::string title = options.contains("title") && options["title"].is_string() ? options["title"].get<std::string>()
                                                                                 : "Abrir";
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent ? parent->window : nullptr,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Abrir", "_Cancelar");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      if (f.contains("name") && f["name"].is_string()) gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
      if (f.contains("extensions") && f["extensions"].is_array()) {
        for (const auto& e : f["extensions"]) {
          if (!e.is_string()) continue;
          std::string ext = e.get<std::string>();
          gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
          std::string upper = ext;
          for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          if (upper != ext) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
        }
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
  }
  if (auto it = options.find("defaultPath"); it != options.end() && it->is_string()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), it->get<std::string>().c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  struct Pending {
    ReplyFn reply;
    bool multiple;
  };
  auto* pending = new Pending{reply, multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     guarded([&] {
                       Json answer = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                         Json list = Json::array();
                         for (GSList* it = files; it; it = it->next) {
                           list.push_back(lossy_utf8(static_cast<char*>(it->data)));
                           g_free(it->data);
                         }
                         g_slist_free(files);
                         if (p->multiple) answer = list;
                         else if (!list.empty()) answer = list[0];
                       }
                       p->reply(Reply::success(answer));
                     });
                     delete p;
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void ShellPlugins::read_file(const PluginRequest& r, const ReplyFn& reply) {
  std::string path = text_arg(r, r.args, "path");
  tasks_.spawn([r, path, reply] {
    auto bytes = read_scoped_file(path, scopes_of(r), PathVariables::from_environment());
    if (!bytes) return reply(Reply::failure(bytes.error()));
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes->data()), bytes->size());
    std::string text = b64;
    g_free(b64);
    reply(Reply::success(std::move(text)));
  });
}

void ShellPlugins::open_url(const PluginRequest& r, const ReplyFn& reply) {
  std::string url = text_arg(r, r.args, "url");
  if (!url_allowed(url, scopes_of(r))) return reply(Reply::failure("Endereço não permitido: " + url));
  // Test hook: the address goes to a file, one a line, instead of the browser.
  if (const char* log_file = std::getenv("CANTRELA_TEST_OPENER"); shell_.automation() && log_file && *log_file) {
    std::ofstream out(log_file, std::ios::binary | std::ios::app);
    out << url << '\n';
    if (!out.flush()) return reply(Reply::failure("Não foi possível abrir " + url + ": falha ao registrar"));
    return reply(Reply::success(nullptr));
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "falha ao abrir";
    if (error) g_error_free(error);
    return reply(Reply::failure("Não foi possível abrir " + url + ": " + text));
  }
  reply(Reply::success(nullptr));
}

void ShellPlugins::process_op(const PluginRequest& r, const ReplyFn& reply) {
  if (r.op == "exit") {
    int code = 0;
    if (const Json* c = find(r.args, "code")) {
      if (!c->is_number_integer()) bad(r, "code", "expected an integer");
      code = static_cast<int>(c->get<int64_t>());
    }
    if (before_exec_) before_exec_();
    end_process(code);
  }
  if (r.op == "restart") {
    // The lock and the socket are close-on-exec: the new process finds the channel free.
    std::fflush(nullptr);
    std::vector<char*> args;
    for (auto& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(executable_.c_str(), args.data());
    return reply(Reply::failure("Não foi possível reiniciar: " + os_error(errno)));
  }
  reply(Reply::failure(not_available(r)));
}

}  // namespace cantrela
