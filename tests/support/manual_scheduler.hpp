#pragma once
// A scheduler whose time moves only when a test says so; due jobs run on the test's thread,
// earliest first (jobs due at the same moment in the order they were scheduled).
#include <chrono>
#include <functional>
#include <map>
#include <utility>

#include "lib/scheduler.hpp"

namespace cantrela::testing {

class ManualScheduler : public Scheduler {
 public:
  void after(std::chrono::milliseconds delay, std::function<void()> job) override {
    jobs_.emplace(std::make_pair(now_ + delay, seq_++), std::move(job));
  }

  // Moves the clock forward, running every job that falls due on the way.
  void advance(std::chrono::milliseconds by) {
    auto until = now_ + by;
    while (!jobs_.empty() && jobs_.begin()->first.first <= until) {
      auto node = jobs_.extract(jobs_.begin());
      now_ = node.key().first;
      node.mapped()();
    }
    now_ = until;
  }

  size_t waiting() const { return jobs_.size(); }

 private:
  std::chrono::milliseconds now_{0};
  unsigned long seq_ = 0;
  std::map<std::pair<std::chrono::milliseconds, unsigned long>, std::function<void()>> jobs_;
};

}  // namespace cantrela::testing
