/*
 * Answers the plugin calls of the pages. ShellPlugins::call finds the row for a plugin and
 * operation in a static table, wraps the request in a PluginCall and runs the row's handler, which
 * answers through c.reply. Window handlers forward to GtkShell, some of whose methods are for the
 * main thread only, and answer at once; file reads and updates answer from a pool task, and the
 * open dialog answers from its response signal. An ArgError becomes a failure reply only while the
 * handler itself runs, so arguments are decoded before work is handed off. A check stores the
 * release that a later install takes.
 */
#include "shell/plugins.hpp"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/build_info.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "shell/common/local_files.hpp"
#include "shell/guard.hpp"
#include "shell/owned.hpp"
#include "updater/download.hpp"

namespace cantrela {
namespace {

Reply status_reply(const Status& s) { return s ? Reply::success(nullptr) : Reply::failure(s.error()); }

// The command's own scopes come first and the global one last. The result points into `r`, so `r`
// must outlive it.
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
  // readlink() writes no terminating zero, so the string is built from the returned length. An
  // error or an empty result falls back to the link itself.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("/proc/self/exe");
}

// A nested object of the arguments, decoded under the same command name.
Call nested(Call& args, const Json& object) { return Call(args.name(), object, args.app()); }

// ---------------------------------------------------------------- window

// The window named by `label`, else the caller's own.
std::string label_of(PluginCall& c) { return c.args.opt_text("label").value_or(c.request.window_label); }

void all_windows(PluginCall& c) {
  Json list = Json::array();
  for (const auto& l : c.plugins.shell().labels()) list.push_back(l);
  c.reply(Reply::success(list));
}

void outer_position(PluginCall& c) {
  auto pos = c.plugins.shell().outer_position(label_of(c));
  if (!pos) return c.reply(Reply::failure(pos.error()));
  c.reply(Reply::success(Json{{"x", pos->first}, {"y", pos->second}}));
}

void show_window(PluginCall& c) { c.reply(status_reply(c.plugins.shell().show_window(label_of(c)))); }
void hide_window(PluginCall& c) { c.reply(status_reply(c.plugins.shell().hide_window(label_of(c)))); }
void destroy_window(PluginCall& c) { c.reply(status_reply(c.plugins.shell().destroy_window(label_of(c)))); }
void close_window(PluginCall& c) { c.reply(status_reply(c.plugins.shell().close_window(label_of(c)))); }
void focus_window(PluginCall& c) { c.reply(status_reply(c.plugins.shell().focus_window(label_of(c)))); }
void center_window(PluginCall& c) { c.reply(status_reply(c.plugins.shell().center_window(label_of(c)))); }

void set_fullscreen(PluginCall& c) {
  // Decoded in a statement of its own: C++ leaves the order in which function arguments are
  // evaluated open, and this way the label is always read before the value.
  std::string label = label_of(c);
  c.reply(status_reply(c.plugins.shell().set_fullscreen(label, c.args.boolean("value"))));
}

void set_always_on_top(PluginCall& c) {
  std::string label = label_of(c);
  c.reply(status_reply(c.plugins.shell().set_always_on_top(label, c.args.boolean("value"))));
}

void set_title(PluginCall& c) {
  std::string label = label_of(c);
  c.reply(status_reply(c.plugins.shell().set_title(label, c.args.text("value"))));
}

// The two numbers `a` and `b` of the object `value`.
std::pair<double, double> value_pair(PluginCall& c, const char* a, const char* b) {
  Call value = nested(c.args, c.args.object("value"));
  double first = value.number(a);
  return {first, value.number(b)};
}

void set_position(PluginCall& c) {
  std::string label = label_of(c);
  // A value of {"x": 10, "y": 20} gives set_position(label, 10, 20); the key names passed here
  // decide which number comes first.
  auto [x, y] = value_pair(c, "x", "y");
  c.reply(status_reply(c.plugins.shell().set_position(label, x, y)));
}

void set_size(PluginCall& c) {
  std::string label = label_of(c);
  auto [width, height] = value_pair(c, "width", "height");
  c.reply(status_reply(c.plugins.shell().set_inner_size(label, width, height)));
}

// ---------------------------------------------------------------- webview

void create_webview_window(PluginCall& c) {
  // The window's fields sit one level down, under "options", so they are read through a second
  // Call and not through c.args.
  Call o = nested(c.args, c.args.object("options"));
  WindowSpec def;
  def.label = o.text("label");
  if (!valid_window_label(def.label)) c.args.bad("options", "invalid window label " + def.label);
  std::string url = o.text("url");
  // Relative addresses become full ones here and foreign ones come back empty, so a page can open
  // windows on the app's own origin only.
  auto full = app_url(url);
  if (!full) return c.reply(Reply::failure("Endereço fora do app: " + url));
  def.url = *full;
  if (auto v = o.opt_text("title")) def.title = *v;
  // Place and size stay empty when the page leaves them out, which build_window can tell apart
  // from a zero.
  def.x = o.opt_number("x");
  def.y = o.opt_number("y");
  def.width = o.opt_number("width");
  def.height = o.opt_number("height");
  // Each flag falls back to the value WindowSpec already holds, so the defaults are kept in that
  // struct alone and a change there reaches this call too.
  def.visible = o.opt_boolean("visible").value_or(def.visible);
  def.decorations = o.opt_boolean("decorations").value_or(def.decorations);
  def.resizable = o.opt_boolean("resizable").value_or(def.resizable);
  def.always_on_top = o.opt_boolean("alwaysOnTop").value_or(def.always_on_top);
  def.focus = o.opt_boolean("focus").value_or(def.focus);
  def.skip_taskbar = o.opt_boolean("skipTaskbar").value_or(def.skip_taskbar);
  // The null handler means that nothing on this side is told of the new window's events.
  c.reply(status_reply(c.plugins.shell().build_window(def, nullptr)));
}

// ---------------------------------------------------------------- event

void listen_event(PluginCall& c) {
  // No subscription is stored: GtkShell::deliver_event sends every event to each page on the app's
  // origin. The name is read only to check the argument, and the reply is just a fresh number.
  c.args.text("event");
  c.reply(Reply::success(c.plugins.next_listener()));
}

void unlisten_event(PluginCall& c) {
  // With nothing stored by listen_event there is nothing to remove; the argument is still checked.
  c.args.text("event");
  c.reply(Reply::success(nullptr));
}

void emit_event(PluginCall& c) {
  std::string event = c.args.text("event");
  // Looked up in the raw arguments because a payload may be JSON of any type. A missing one is
  // sent as null, the same as an explicit null.
  auto it = c.request.args.find("payload");
  c.plugins.shell().emit_from_page(event, it == c.request.args.end() ? Json(nullptr) : *it);
  // Success means the event was passed on. Back-end handlers run as pool tasks and may not have
  // finished yet.
  c.reply(Reply::success(nullptr));
}

// ---------------------------------------------------------------- dialog

// A native open dialog waiting for the operator.
struct PendingChoice {
  // Holds the reference that keeps the native dialog alive while it is on screen; it is dropped
  // when on_choice ends.
  GObjectPtr<GtkFileChooserNative> chooser;
  ReplyFn reply;
  // Decides the shape of the answer: an array of paths when true, one path when false.
  bool multiple;
};

// Gives g_slist_free_full the one-argument form that Owned needs; it frees the names as well as
// the list nodes.
void free_names(GSList* list) { g_slist_free_full(list, g_free); }

// Turns the operator's response into the page's answer. With several files allowed, two picks give
// ["/a.png", "/b.png"]; with one, "/a.png"; any response other than accept gives null.
void on_choice(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the object that dialog_open released to the signal, so this may run only once for
  // each dialog. It is declared outside guarded() so that the dialog and the reply function last
  // until the answer is sent.
  std::unique_ptr<PendingChoice> p(static_cast<PendingChoice*>(data));
  guarded([&] {
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
      Owned<GSList, free_names> files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
      Json list = Json::array();
      // File names on disk are plain bytes and need not be UTF-8, while JSON text must be.
      for (GSList* it = files.get(); it; it = it->next) list.push_back(lossy_utf8(static_cast<char*>(it->data)));
      if (p->multiple) answer = list;
      else if (!list.empty()) answer = list[0];
    }
    p->reply(Reply::success(answer));
  });
}

// Adds the page's file filters. The JSON comes unchecked from the page, so an entry of the wrong
// type is skipped and the rest still apply.
void add_filters(GtkFileChooser* chooser, const Json& options) {
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    // contains() is asked first because operator[] on a const JSON object requires the key to
    // exist.
    if (f.contains("name") && f["name"].is_string())
      gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) continue;
        std::string ext = e.get<std::string>();
        gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        std::string upper = ext;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Patterns match by case, so "png" adds "*.png" and "*.PNG". An extension with nothing to
        // raise, such as "123", adds one pattern only.
        if (upper != ext) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Shows the dialog and returns at once; the page's reply stays open until on_choice sends it, and
// the main loop keeps running meanwhile.
void dialog_open(PluginCall& c) {
  // Missing options become an empty object, so the lookups below need no case of their own.
  Json options = Json::object();
  if (const Json* o = c.args.opt_object("options")) options = *o;
  // Only true turns a flag on; value() would throw on another type and end the program.
  auto flag = [&](const char* key) {
    auto it = options.find(key);
    return it != options.end() && *it == true;
  };
  bool multiple = flag("multiple");
  bool directory = flag("directory");
  GtkShell& shell = c.plugins.shell();

  // Test hook: the answer comes from a file instead of the operator.
  if (const char* answer_file = std::getenv("CANTRELA_TEST_DIALOG");
      shell.automation() && answer_file && *answer_file) {
    out_line("[dialog] open " + options.dump());
    std::ifstream in(answer_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto answer = parse_strict(text.str());
    // Text that does not parse is answered with null, just like a cancelled dialog.
    return c.reply(Reply::success(answer ? *answer : Json(nullptr)));
  }

  // The calling window may no longer exist; the dialog then opens without a parent.
  auto parent = shell.window(c.request.window_label);
  std::string title =
      options.contains("title") && options["title"].is_string() ? options["title"].get<std::string>() : "Abrir";
  auto chooser =
      own(gtk_file_chooser_native_new(title.c_str(), parent ? parent->window : nullptr,
                                      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                      "_Abrir", "_Cancelar"));
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_select_multiple(files, multiple);
  add_filters(files, options);
  if (auto it = options.find("defaultPath"); it != options.end() && it->is_string()) {
    gtk_file_chooser_set_current_folder(files, it->get<std::string>().c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  // The pending answer keeps the dialog until its response.
  auto* pending = new PendingChoice{std::move(chooser), c.reply, multiple};
  // Connected before the dialog is shown, so no response can be missed. `chooser` was moved from
  // and is null by now, hence pending->chooser; `files` still points to the same object.
  g_signal_connect(pending->chooser.get(), "response", G_CALLBACK(on_choice), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->chooser.get()));
}

// ---------------------------------------------------------------- fs, opener

void read_file(PluginCall& c) {
  std::string path = c.args.text("path");
  // `c` ends when the handler returns, so the task takes copies of the request, path and reply.
  // The scope pointers then refer to the task's own copy of the request.
  c.plugins.tasks().spawn([r = c.request, path, reply = c.reply] {
    auto bytes = read_scoped_file(path, scopes_of(r), PathVariables::from_environment());
    if (!bytes) return reply(Reply::failure(bytes.error()));
    // A JSON string cannot carry arbitrary bytes, so they travel as base64: the bytes 1, 2, 3
    // become "AQID".
    GCharPtr b64(g_base64_encode(reinterpret_cast<const guchar*>(bytes->data()), bytes->size()));
    reply(Reply::success(std::string(b64.get())));
  });
}

void open_url(PluginCall& c) {
  std::string url = c.args.text("url");
  // Checked ahead of the test hook as well, so an automated run sees the same refusals as a real
  // one.
  if (!url_allowed(url, scopes_of(c.request))) return c.reply(Reply::failure("Endereço não permitido: " + url));
  // Test hook: the address goes to a file, one a line, instead of the browser.
  if (const char* log_file = std::getenv("CANTRELA_TEST_OPENER");
      c.plugins.shell().automation() && log_file && *log_file) {
    std::ofstream out(log_file, std::ios::binary | std::ios::app);
    out << url << '\n';
    // Flushed before the reply, so a test that has the answer can already read the line.
    if (!out.flush()) return c.reply(Reply::failure("Não foi possível abrir " + url + ": falha ao registrar"));
    return c.reply(Reply::success(nullptr));
  }
  GErrorPtr error;
  // The temporary from out() fills `error` when the condition has been evaluated, so the message
  // is ready inside the branch.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, out(error))) {
    std::string text = error ? error->message : "falha ao abrir";
    return c.reply(Reply::failure("Não foi possível abrir " + url + ": " + text));
  }
  c.reply(Reply::success(nullptr));
}

// ---------------------------------------------------------------- process, updater, app

void exit_process(PluginCall& c) { c.plugins.exit(static_cast<int>(c.args.opt_integer("code").value_or(0))); }

// restart() comes back only when the program could not be replaced, so a reply sent from here is
// always a failure.
void restart_process(PluginCall& c) { c.reply(Reply::failure(c.plugins.restart())); }

void check_update(PluginCall& c) {
  ShellPlugins& plugins = c.plugins;
  // The task may outlast `c` but not the plugins: they are captured by reference and must live
  // until it ends.
  c.plugins.tasks().spawn([&plugins, reply = c.reply] {
    auto release = updater::check_for_release(updater::client(), updater::release_settings(), release_manifest_url(),
                                              kAppVersion, platform_text());
    if (!release) return reply(Reply::failure(release.error()));
    // Stored even when there is no newer release, which clears one left by an earlier check. A
    // failed check returns above and leaves the stored one alone.
    plugins.set_pending_release(*release);
    if (!*release) return reply(Reply::success(nullptr));
    Json offered = Json::object();
    offered["version"] = (*release)->version;
    offered["currentVersion"] = kAppVersion;
    reply(Reply::success(offered));
  });
}

// Installs the release the last successful check stored; without one it fails at once. The running
// process is not restarted here.
void download_and_install(PluginCall& c) {
  auto release = c.plugins.pending_release();
  if (!release) return c.reply(Reply::failure("Erro ao substituir executável: nenhuma atualização pendente"));
  ShellPlugins& plugins = c.plugins;
  // The task works on its own copy of the release, so a check made during the download cannot
  // change what is installed.
  c.plugins.tasks().spawn([&plugins, release = *release, reply = c.reply] {
    GtkShell& shell = plugins.shell();
    updater::DownloadEvents events;
    // These callbacks refer to locals of the task, so they may be called only until
    // install_release returns.
    events.on_start = [&](uint64_t total) { emit_download_progress(shell, 0, total); };
    events.on_chunk = [&](uint64_t, uint64_t downloaded, uint64_t total) {
      emit_download_progress(shell, downloaded, total);
    };
    auto done =
        updater::install_release(updater::client(), updater::release_settings(), release, plugins.executable(), events);
    if (!done) return reply(Reply::failure(done.error()));
    // Forgotten only after success: a failed install can be tried again without a new check.
    plugins.set_pending_release(std::nullopt);
    reply(Reply::success(nullptr));
  });
}

void updater_unavailable(PluginCall& c) { c.reply(Reply::failure(not_available(c.request))); }

void app_version(PluginCall& c) { c.reply(Reply::success(kAppVersion)); }
void app_name(PluginCall& c) { c.reply(Reply::success(kProductName)); }
void app_identifier(PluginCall& c) { c.reply(Reply::success(kAppIdentifier)); }

}  // namespace

const std::vector<PluginOpDef>& plugin_table() {
  // Searched from the top with the first match winning, so a "*" row must stay below the named
  // rows of its plugin. "updater"/"check" reaches check_update, while any other updater operation
  // not listed falls to updater_unavailable. The table is built on first use and then stays in
  // place, so call() can keep a pointer to a row.
  static const std::vector<PluginOpDef> table = {
      {"window", "get_all_windows", all_windows},
      {"window", "outer_position", outer_position},
      {"window", "show", show_window},
      {"window", "hide", hide_window},
      {"window", "destroy", destroy_window},
      {"window", "close", close_window},
      {"window", "set_focus", focus_window},
      {"window", "center", center_window},
      {"window", "set_fullscreen", set_fullscreen},
      {"window", "set_simple_fullscreen", set_fullscreen},
      {"window", "set_always_on_top", set_always_on_top},
      {"window", "set_title", set_title},
      {"window", "set_position", set_position},
      {"window", "set_size", set_size},

      {"webview", "create_webview_window", create_webview_window},

      {"event", "listen", listen_event},
      {"event", "unlisten", unlisten_event},
      {"event", "emit", emit_event},

      {"dialog", "open", dialog_open},
      {"fs", "read_file", read_file},
      {"opener", "open_url", open_url},

      {"process", "exit", exit_process},
      {"process", "restart", restart_process},

      {"updater", "check", check_update},
      {"updater", "download_and_install", download_and_install},
      {"updater", "*", updater_unavailable},

      {"app", "version", app_version},
      {"app", "name", app_name},
      {"app", "identifier", app_identifier},
  };
  return table;
}

// The program's path is read now, while the file is still the one started: once another is renamed
// over it, Linux adds " (deleted)" to the link's text, and neither an install nor a restart could
// use that.
ShellPlugins::ShellPlugins(GtkShell& shell, App& app, std::vector<std::string> argv, std::function<void()> before_exec)
    : shell_(shell),
      app_(app),
      argv_(std::move(argv)),
      executable_(executable_path()),
      before_exec_(std::move(before_exec)) {}

void ShellPlugins::call(PluginRequest request, ReplyFn reply) {
  const PluginOpDef* def = nullptr;
  for (const auto& d : plugin_table()) {
    if (d.plugin == request.plugin && (d.op == request.op || d.op == "*")) {
      def = &d;
      break;
    }
  }
  // An unknown operation gets the same wording as a "*" row, so the page cannot tell the two
  // apart.
  if (!def) return reply(Reply::failure(not_available(request)));
  try {
    // `c` lives only for this call, so a handler that answers later must copy what it needs.
    // `reply` is not moved, because the catch below may still use it.
    PluginCall c{*this, request, Call(request.key, request.args, app_), reply};
    def->run(c);
  } catch (const ArgError& e) {
    reply(Reply::failure(e.text));
  }
}

// The process ends through _Exit, which runs no destructors and no atexit handlers, so whatever
// must happen first belongs in before_exec_. That hook may be empty.
void ShellPlugins::exit(int code) {
  if (before_exec_) before_exec_();
  end_process(code);
}

// Replaces this process with the program at executable_, using the original arguments. Buffered
// output is flushed first because exec would discard it. The text returned is the reason for a
// failure; on success nothing returns.
std::string ShellPlugins::restart() {
  // The lock and the socket are close-on-exec: the new process finds the channel free.
  std::fflush(nullptr);
  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  // execv finds the end of the arguments by this null pointer. The others point into argv_, which
  // must not change before the call.
  args.push_back(nullptr);
  ::execv(executable_.c_str(), args.data());
  return "Não foi possível reiniciar: " + os_error(errno);
}

bool valid_window_label(std::string_view label) {
  if (label.empty()) return false;
  // Taken as unsigned char because isalnum() is undefined for negative values, which bytes above
  // 127 can be as plain char. "main-2" passes; "a b" does not.
  for (unsigned char c : label)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

// Gives the full address of an app page, or nothing for an address elsewhere. "/index.html" and
// "index.html" both become the origin followed by "/index.html", and an empty address becomes the
// origin and its slash.
std::optional<std::string> app_url(std::string_view url) {
  // The slash is part of the comparison, so a longer host name that merely begins with the origin
  // does not match.
  std::string origin = std::string(kAppOrigin) + "/";
  if (url.starts_with(origin)) return std::string(url);
  // A colon ahead of the first "/", "?" or "#" marks a scheme, so "mailto:x" is refused, while in
  // "a/b:c" it belongs to the path. With none of the three present, find_first_of gives npos,
  // which is larger than any position.
  if (url.find(':') != std::string_view::npos && url.find(':') < url.find_first_of("/?#")) return std::nullopt;
  // Two leading slashes name another host in a URL, so this must be tested before leading slashes
  // are stripped.
  if (url.starts_with("//")) return std::nullopt;
  while (url.starts_with('/')) url.remove_prefix(1);
  return origin + std::string(url);
}

}  // namespace cantrela
