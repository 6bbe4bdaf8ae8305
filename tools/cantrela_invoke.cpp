// Test aid: runs the database half of the set-up step against $HOME, then dispatches each
// NAME 'JSON-ARGS' pair of its command line and prints one JSON line per reply.
#include <cstdio>
#include <future>
#include <iostream>

#include "base/log.hpp"
#include "base/panic.hpp"
#include "lib/dispatcher.hpp"
#include "lib/setup.hpp"

using namespace cantrela;

// Pairs run strictly one after another against a single App, so a later command sees what earlier
// ones changed.
int main(int argc, char** argv) {
  init_stdio();
  set_thread_name("main");
  install_terminate_handler();
  // The program name counts in argc, so whole pairs leave it odd: two commands give 5. With no
  // pairs it is 1, and only the set-up runs.
  if (argc % 2 != 1) {
    err_line("uso: cantrela-invoke [COMANDO 'JSON'] ...");
    return 2;
  }
  HeadlessHost host;
  TaskPool pool;
  App app(host, pool);
  manage_startup_states(app.states(), std::make_shared<Guarded<ActionLog>>());
  auto db = setup_database();
  if (!db) {
    err_line("Failed to setup app: error encountered during setup hook: " + db.error());
    return 101;
  }
  app.states().manage<DbState>(std::make_shared<DbState>(DbState{*db}));
  Dispatcher dispatcher(app);

  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    Json args;
    try {
      args = Json::parse(argv[i + 1]);
    } catch (const std::exception& e) {
      // Earlier pairs have already run and printed by now; their effects stay.
      err_line("argumentos inválidos para " + name + ": " + e.what());
      return 2;
    }
    std::promise<Reply> promise;
    auto future = promise.get_future();
    // The callback holds the promise by reference, so this iteration must not end before the reply
    // arrives; get() below blocks until then.
    bool handled = dispatcher.handle(name, std::move(args), [&promise](Reply r) { promise.set_value(std::move(r)); });
    Json line = Json::object();
    if (!handled) {
      line["not_found"] = name;
    } else {
      Reply r = future.get();
      if (r.ok) {
        line["ok"] = std::move(r.value);
      } else {
        line["error"] = r.error;
      }
    }
    out_line(line.dump());
  }
  // Error and not_found replies also end here with 0, so callers must read the printed lines.
  return 0;
}
