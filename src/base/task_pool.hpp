#pragma once
// A pool of worker threads running jobs side by side: a worker is started whenever every worker
// is busy, up to the pool's bound, so a long job never holds up a short one while the bound
// allows (a low bound caps how many run at once). A failing job ends alone; a hook runs when a
// worker runs out of jobs; background loops sleep on the pool, so they end with it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cantrela {

// How many processors this process may run on (its affinity mask: a machine of eight may grant
// it two), at least 1.
unsigned usable_processors();

class TaskPool {
 public:
  // `on_idle` runs on a worker that finished a job and found nothing more to do (to hand memory
  // back, say); never while the pool's lock is held.
  explicit TaskPool(size_t max_threads = 64, std::function<void()> on_idle = {});
  ~TaskPool();  // stops waiting tasks and joins the workers
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // A failure (Panic) inside `job` ends only that job.
  void spawn(std::function<void()> job);

  // Sleeps up to `d`; false when the pool is shutting down (background loops then return).
  bool sleep_for(std::chrono::milliseconds d);

 private:
  void worker();

  std::mutex m_;
  std::condition_variable cv_;
  std::condition_variable stop_cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  size_t max_threads_;
  std::function<void()> on_idle_;
  bool stopping_ = false;
};

}  // namespace cantrela
