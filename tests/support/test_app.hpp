#pragma once
// The back end without windows, for driving commands from tests.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>

#include "base/log.hpp"
#include "lib/dispatcher.hpp"
#include "lib/setup.hpp"
#include "support/capture.hpp"
#include "support/test_home.hpp"

namespace cantrela::testing {

class TestApp {
 public:
  // With `with_db`, runs the database half of set-up in the current HOME (quietly).
  explicit TestApp(bool with_db = true) {
    action_log = std::make_shared<Guarded<ActionLog>>();
    manage_startup_states(app.states(), action_log);
    if (with_db) {
      Capture printed;
      auto db = setup_database();
      setup_output = printed.text();
      if (!db) {
        ADD_FAILURE() << "set-up failed: " << db.error();
        return;
      }
      this->db = *db;
      app.states().manage<DbState>(std::make_shared<DbState>(DbState{*db}));
    }
  }

  // The reply, or nothing when the name is not a command. Waits for tasks.
  std::optional<cantrela::Reply> call(std::string_view name, Json args = Json::object()) {
    auto promise = std::make_shared<std::promise<cantrela::Reply>>();
    auto future = promise->get_future();
    auto counter = std::make_shared<std::atomic<int>>(0);
    bool handled = dispatcher.handle(name, std::move(args), [promise, counter](cantrela::Reply r) {
      if (counter->fetch_add(1) == 0) promise->set_value(std::move(r));
    });
    if (!handled) return std::nullopt;
    // Only a hang: a busy machine may take its time.
    if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply from " << name;
      return std::nullopt;
    }
    cantrela::Reply r = future.get();
    // Tests of requests at once call from several threads.
    std::lock_guard lock(last_reply_lock_);
    last_reply_count = counter;
    return r;
  }

  // Shorthands: the value of a successful reply, the text of a failed one.
  Json ok(std::string_view name, Json args = Json::object()) {
    auto r = call(name, std::move(args));
    if (!r) {
      ADD_FAILURE() << name << " not found";
      return nullptr;
    }
    EXPECT_TRUE(r->ok) << name << " failed: " << r->error;
    return r->value;
  }
  std::string error(std::string_view name, Json args = Json::object()) {
    auto r = call(name, std::move(args));
    if (!r) {
      ADD_FAILURE() << name << " not found";
      return "";
    }
    EXPECT_FALSE(r->ok) << name << " succeeded: " << r->value.dump();
    return r->error;
  }

  HeadlessHost host;
  TaskPool pool;
  App app{host, pool};
  Dispatcher dispatcher{app};
  ActionLogHandle action_log;
  DbHandle db;
  std::string setup_output;
  std::shared_ptr<std::atomic<int>> last_reply_count;

 private:
  std::mutex last_reply_lock_;
};

}  // namespace cantrela::testing
