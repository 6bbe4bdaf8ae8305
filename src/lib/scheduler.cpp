#include "lib/scheduler.hpp"

#include <system_error>
#include <thread>

#include "base/panic.hpp"

namespace cantrela {

void ThreadScheduler::after(std::chrono::milliseconds delay, std::function<void()> job) {
  try {
    std::thread([delay, job = std::move(job)] {
      std::this_thread::sleep_for(delay);
      try {
        job();
      } catch (const Panic&) {
        // Recorded by the crash hook where it was raised; the thread just ends.
      }
    }).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

}  // namespace cantrela
