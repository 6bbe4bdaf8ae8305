#pragma once
// Runs a job once after a delay. The program gives each job a short-lived thread of its own;
// tests drive the time by hand.
#include <chrono>
#include <functional>

namespace cantrela {

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // `job` runs once, `delay` from now, on a thread of the scheduler's choosing.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> job) = 0;
};

// One detached thread per job; a thread that cannot be started is fatal.
class ThreadScheduler : public Scheduler {
 public:
  void after(std::chrono::milliseconds delay, std::function<void()> job) override;
};

}  // namespace cantrela
