#pragma once
// The application handle: what commands, listeners and background tasks reach the
// rest of the program through.
#include "base/task_pool.hpp"
#include "lib/host.hpp"
#include "lib/scheduler.hpp"
#include "lib/state.hpp"

namespace cantrela {

class App {
 public:
  App(Host& host, TaskPool& tasks) : host_(host), tasks_(tasks) {}

  StateRegistry& states() { return states_; }
  Host& host() { return host_; }
  TaskPool& tasks() { return tasks_; }
  // Delayed jobs (the projection's fall-backs).
  Scheduler& scheduler() { return *scheduler_; }
  void set_scheduler(Scheduler& scheduler) { scheduler_ = &scheduler; }

  template <class T>
  T* try_state() {
    return states_.try_get<T>();
  }

 private:
  Host& host_;
  TaskPool& tasks_;
  StateRegistry states_;
  ThreadScheduler threads_;
  Scheduler* scheduler_ = &threads_;
};

}  // namespace cantrela
