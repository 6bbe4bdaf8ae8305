/*
 * Bounds a decode first by the pixels its header claims, then by one byte count for the whole
 * process, which Share draws on and its destructor refills.
 */
#include "images/thumbnails/budget.hpp"

#include <condition_variable>
#include <mutex>

#include "images/limits.hpp"

namespace cantrela::images {
namespace {

// The memory every decode under way shares.
class Allowance {
 public:
  bool acquire(size_t bytes) {
    // Refused before the wait: no release could make room for it, and the thread would sleep
    // forever.
    if (bytes > kThumbnailMemory) return false;
    std::unique_lock<std::mutex> lock(m_);
    freed_.wait(lock, [&] { return used_ + bytes <= kThumbnailMemory; });
    used_ += bytes;
    return true;
  }
  void release(size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(m_);
      used_ -= bytes;
    }
    // Waiters want different amounts, so waking one alone might pick one that still does not fit.
    freed_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable freed_;
  size_t used_ = 0;
};

Allowance& allowance() {
  static Allowance* instance = new Allowance();
  return *instance;
}

}  // namespace

bool within_pixel_budget(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

Share::~Share() {
  if (bytes_) allowance().release(bytes_);
}

bool Share::take(size_t bytes) {
  if (!allowance().acquire(bytes)) return false;
  bytes_ = bytes;
  return true;
}

}  // namespace cantrela::images
