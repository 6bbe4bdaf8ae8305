/*
 * Runs queued jobs on threads that are started on demand and kept until the pool is destroyed. m_
 * guards the queue, the idle count and the stop flag; jobs and the idle hook run outside it.
 */
#include "base/task_pool.hpp"

#include <sched.h>

#include <algorithm>

#include "base/panic.hpp"

namespace cantrela {

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  // hardware_concurrency may answer 0 when the number is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

TaskPool::TaskPool(size_t max_threads, std::function<void()> on_idle)
    : max_threads_(max_threads), on_idle_(std::move(on_idle)) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  stop_cv_.notify_all();
  // Joined without the lock, which the workers need to see stopping_. Queued jobs were dropped,
  // but a running one is waited for.
  for (auto& t : threads_) t.join();
}

void TaskPool::spawn(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(m_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  // A notified worker counts as idle until it wakes, hence the comparison with the queue length:
  // with one idle worker, a quick second job makes 1 < 2 and starts a thread.
  if (idle_ < jobs_.size() && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { worker(); });
  } else {
    cv_.notify_one();
  }
}

bool TaskPool::sleep_for(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(m_);
  return !stop_cv_.wait_for(lock, d, [this] { return stopping_; });
}

void TaskPool::worker() {
  set_thread_name("tarefa");
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(m_);
      ++idle_;
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (const Panic&) {
      // Recorded by the crash hook where it was raised; the worker goes on.
    } catch (const std::exception& e) {
      try {
        fatal(std::string(e.what()));
      } catch (const Panic&) {
      }
    }
    if (on_idle_) {
      bool idle;
      {
        std::lock_guard<std::mutex> lock(m_);
        idle = jobs_.empty();
      }
      // Several workers may get here at once, so the hook can run concurrently with itself.
      if (idle) on_idle_();
    }
  }
}

}  // namespace cantrela
