/*
 * Puts an App and its Dispatcher on top of a fake host, a task pool and a manual clock, so that a
 * test can send a command by name and then look at the reply, the printed text, the emitted events
 * and the managed states. The two projection events a page would send are routed from the host
 * back to their handlers. The accessors dereference states without a check, so they depend on the
 * registration done in the constructor.
 */
#pragma once
// The back end with the window system in memory, a database in the current HOME and the
// fall-back timers on a hand-driven clock: what the projection tests run against.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "db/settings.hpp"
#include "lib/dispatcher.hpp"
#include "lib/projection.hpp"
#include "lib/setup.hpp"
#include "support/capture.hpp"
#include "support/fake_host.hpp"
#include "support/manual_scheduler.hpp"

namespace cantrela::testing {

// Takes the position before the scale, while PlatformMonitor is filled with the scale before the
// position; the reordering lets a test leave the scale out when it is 1.
inline PlatformMonitor mon(std::optional<std::string> name, uint32_t w, uint32_t h, int32_t x, int32_t y,
                           double scale = 1) {
  return PlatformMonitor{std::move(name), w, h, scale, x, y};
}

struct Harness {
  FakeHost host;
  TaskPool pool;
  App app{host, pool};
  ManualScheduler clock;
  Dispatcher dispatcher{app};
  DbHandle db;
  std::string output;

  // With `with_db` false the constructor returns before DbState is registered and `db` is never
  // assigned, so set() and setting() must not be used on such a harness.
  explicit Harness(bool with_db = true) {
    // The two monitors of the scenarios' display.
    host.monitors = {mon("DUMMY0", 1280, 720, 0, 0), mon("DUMMY1", 1920, 1080, 1280, 0)};
    app.set_scheduler(clock);
    manage_startup_states(app.states(), std::make_shared<Guarded<ActionLog>>());
    // As the set-up step subscribes them.
    host.listen("projection-painted", [this](const Json& payload) { on_projection_painted(app, payload); });
    host.listen("projection-ready", [this](const Json& payload) { on_projection_ready(app, payload); });
    if (!with_db) return;
    Capture printed;
    auto d = setup_database();
    printed.text();
    EXPECT_TRUE(d.ok());
    db = *d;
    app.states().manage<DbState>(std::make_shared<DbState>(DbState{db}));
  }

  // The promise makes this work whether the reply comes at once or from a pool thread: the test
  // blocks until it is in, and only then is the printed text read.
  Reply call(const std::string& name, Json args = Json::object()) {
    std::promise<Reply> p;
    Capture printed;
    bool handled = dispatcher.handle(name, std::move(args), [&p](Reply r) { p.set_value(std::move(r)); });
    Reply r = p.get_future().get();
    output = printed.text();
    EXPECT_TRUE(handled) << name;
    return r;
  }
  // Runs `f` and keeps what it printed in `output`.
  template <class F>
  void capture(F f) {
    Capture printed;
    f();
    output = printed.text();
  }
  void set(const std::string& key, const std::string& value) {
    auto g = db->lock();
    ASSERT_TRUE(set_setting(**g, key, value).ok());
  }
  std::optional<std::string> setting(const std::string& key) {
    auto g = db->lock();
    auto all = get_all_settings(**g);
    if (!all) return std::nullopt;
    auto it = all->find(key);
    return it == all->end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::string current_monitor() { return *app.states().try_get<CurrentMonitorState>()->lock_anyway(); }
  bool suppressed() { return *app.states().try_get<SuppressClosedEvent>()->lock_anyway(); }
  bool ready() { return app.states().try_get<ProjectionReadyState>()->lock_anyway()->ready; }
  std::optional<uint64_t> pending_show() { return *app.states().try_get<PendingShowState>()->lock_anyway(); }
  std::vector<std::string> closed_reasons() {
    std::vector<std::string> out;
    for (auto& [e, p] : host.emitted)
      if (e == "projection-closed") out.push_back(p["reason"].get<std::string>());
    return out;
  }
  std::vector<Json> updates() {
    std::vector<Json> out;
    for (auto& [e, p] : host.emitted)
      if (e == "update_projection") out.push_back(p);
    return out;
  }
};

}  // namespace cantrela::testing
