#pragma once
// The application handle: what commands, listeners and background tasks reach the
// rest of the program through.
#include "base/task_pool.hpp"
#include "lib/host.hpp"
#include "lib/state.hpp"

namespace cantrela {

class App {
 public:
  App(Host& host, TaskPool& tasks) : host_(host), tasks_(tasks) {}

  StateRegistry& states() { return states_; }
  Host& host() { return host_; }
  TaskPool& tasks() { return tasks_; }

  template <class T>
  T* try_state() {
    return states_.try_get<T>();
  }

 private:
  Host& host_;
  TaskPool& tasks_;
  StateRegistry states_;
};

}  // namespace cantrela
