// Start-up of the program, in its fixed order: crash handler, plugins, set-up hook, managed
// state, dispatcher, the application definition (on its own 8 MiB thread), single instance,
// the window system, then the event loop that opens the main window and runs the set-up step.
#include "shell/run.hpp"

#include <pthread.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/build_info.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "base/text.hpp"
#include "crash_report/panic_hook.hpp"
#include "lib/app.hpp"
#include "lib/dispatcher.hpp"
#include "lib/icon.hpp"
#include "lib/setup.hpp"
#include "shell/common/bridge.hpp"
#include "shell/common/definition.hpp"
#include "shell/common/single_instance.hpp"
#include "shell/failure_dialog.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/guard.hpp"
#include "shell/plugins.hpp"

namespace cantrela {
namespace {

constexpr size_t kDefinitionStack = 8 * 1024 * 1024;

struct DefinitionJob {
  EmbeddedStore assets;
  std::unique_ptr<AppDefinition> definition;
  bool failed = false;
};

void* build_definition_thread(void* p) {
  auto* job = static_cast<DefinitionJob*>(p);
  set_thread_name("definição");
  try {
    job->definition = std::make_unique<AppDefinition>(build_definition(job->assets));
  } catch (...) {
    // Recorded by the crash hook where it failed.
    job->failed = true;
  }
  return nullptr;
}

std::unique_ptr<AppDefinition> build_definition_on_own_thread(EmbeddedStore assets) {
  DefinitionJob job{assets, nullptr, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kDefinitionStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_definition_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + os_error(rc));
  pthread_join(thread, nullptr);
  if (job.failed || !job.definition) {
    err_line("error while building the application: the generated application context failed during creation");
    end_process(101);
  }
  return std::move(job.definition);
}

// The running instance's side of a later launch: bring the main window back.
void on_second_launch(Host& host) {
  if (!host.has_window("main")) {
    err_line("single-instance: janela principal não encontrada");
    return;
  }
  (void)host.unminimize_window("main");
  (void)host.show_window("main");
  (void)host.focus_window("main");
}

struct Program {
  bool automation = false;
  std::vector<std::string> argv;
  ActionLogHandle action_log;
  std::unique_ptr<TaskPool> tasks;
  std::unique_ptr<GtkShell> shell;
  std::unique_ptr<App> app;
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<ShellPlugins> plugins;
  std::unique_ptr<AppDefinition> definition;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<SingleInstance> single_instance;
  std::optional<std::string> setup_failure;
  std::future<WindowIcons> icons_job;
  std::optional<WindowIcons> icons;
};

Program* g_program = nullptr;

// A start that failed: the fatal text goes to standard error (and the crash report) as any
// failure's does; started from a desktop, nothing else would show that the start failed, so a
// dialog says it first (not under automation, which no person watches).
[[noreturn]] void end_start(const Program& p, const std::string& text) {
  try {
    fatal(text);
  } catch (const Panic&) {
  }
  if (!p.automation) show_start_failure(text);
  end_process(101);
}

// The first turn of the event loop: the windows of the definition, then the set-up step.
gboolean on_loop_ready(gpointer) {
  guarded([] {
    Program& p = *g_program;
    for (WindowSpec def : p.definition->windows) {
      // Shown once the set-up step has sized and placed it.
      def.visible = false;
      if (auto s = p.shell->build_window(def, nullptr); !s) fatal("error while running application: " + s.error());
    }
    SetupInputs inputs;
    inputs.icon_png = p.definition->assets.get("/favicon.png").value_or("");
    inputs.has_default_icon = p.icons->default_icon.ok();
    inputs.main_icon = p.icons->main_icon;
    if (auto s = run_setup_step(*p.app, inputs); !s) {
      p.setup_failure = s.error();
      p.shell->quit();
      return;
    }
    p.shell->show_initial_windows(p.definition->windows);
  });
  return G_SOURCE_REMOVE;
}

}  // namespace

void run(int argc, char** argv) {
  set_thread_name("main");
  auto* p = new Program();  // lives until the process ends
  g_program = p;

  // 1-2. The action log, shared with the crash handler, installed before anything else.
  p->action_log = std::make_shared<Guarded<ActionLog>>();
  register_panic_hook(p->action_log);
  install_terminate_handler();

  try {
    for (int i = 0; i < argc; ++i) p->argv.emplace_back(argv[i]);
    for (int i = 1; i < argc; ++i)
      if (std::string_view(argv[i]) == "--automation") p->automation = true;

    // 3-4. The builder and its plugins: updater, process, opener, dialog, file system (one
    // handler of the pages' plugin calls), then single instance (step 9).
    p->tasks = std::make_unique<TaskPool>();
    p->shell = std::make_unique<GtkShell>(*p->tasks, p->automation);
    p->app = std::make_unique<App>(*p->shell, *p->tasks);
    p->plugins = std::make_unique<ShellPlugins>(*p->shell, *p->app, p->argv, [p] { p->single_instance.reset(); });

    // 5-7. The set-up hook runs from the loop (on_loop_ready); the states; the dispatcher.
    manage_startup_states(p->app->states(), p->action_log);
    p->dispatcher = std::make_unique<Dispatcher>(*p->app);

    // 8. The definition.
    // The icons are made beside the start's other work, which needs them only once the web
    // context exists.
    p->icons_job = std::async(std::launch::async, [png = embedded_files().get("/favicon.png").value_or("")] {
      set_thread_name("ícones");
      return make_window_icons(png);
    });
    p->definition = build_definition_on_own_thread(embedded_files());
    p->bridge = std::make_unique<Bridge>(*p->dispatcher, p->definition->acl.table, *p->plugins);

    // 9. Single instance first, before any window system: a second launch hands over and
    // ends here. Under automation every start is its own instance.
    if (!p->automation) {
      std::vector<std::string> args(p->argv.begin() + 1, p->argv.end());
      if (SingleInstance::acquire(p->definition->identifier, args, p->single_instance) ==
          SingleInstance::Outcome::HandedOver) {
        end_process(0);
      }
    }
    // Placing a window on a chosen monitor needs X11 (on Wayland, through XWayland).
    setenv("GDK_BACKEND", "x11", 1);
    // No graphical session is where the program was started, not a fault of it: said on standard
    // error, with no crash report to offer at the next start.
    if (!gtk_init_check(&argc, &argv)) {
      err_line("error while running application: não foi possível abrir a tela (DISPLAY)");
      end_process(101);
    }
    p->shell->init(*p->definition, *p->app, *p->bridge);
    p->icons = p->icons_job.get();
    if (p->icons->default_icon) p->shell->set_default_icon(*p->icons->default_icon);
    if (p->single_instance) {
      p->single_instance->serve([p](int conn) {
        p->tasks->spawn([p, conn] {
          if (SingleInstance::receive(conn)) on_second_launch(*p->shell);
        });
      });
    }

    // 10. The event loop. The first turn goes before anything the loop delivers: a WebDriver
    // session asks for the main window's view, and a later launch for the window itself, as
    // soon as their sockets are read, which on a busy machine is before a default idle runs.
    g_idle_add_full(G_PRIORITY_HIGH, on_loop_ready, nullptr, nullptr);
    gtk_main();
    if (p->setup_failure)
      end_start(*p, "Failed to setup app: error encountered during setup hook: " + *p->setup_failure);
  } catch (const Panic&) {
    end_process(101);
  }
  p->single_instance.reset();
  end_process(0);
}

}  // namespace cantrela
