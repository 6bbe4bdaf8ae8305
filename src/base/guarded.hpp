#pragma once
// A value behind a mutex that becomes unusable when a holder fails (an exception
// unwinds through its guard): later users learn that the data may be half-changed.
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "base/result.hpp"

namespace cantrela {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept : g_(std::exchange(o.g_, nullptr)), exceptions_(o.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() { release(); }

    T& operator*() const { return g_->value_; }
    T* operator->() const { return &g_->value_; }

    void release() {
      if (!g_) return;
      if (std::uncaught_exceptions() > exceptions_) g_->poisoned_.store(true);
      g_->m_.unlock();
      g_ = nullptr;
    }

   private:
    friend class Guarded;
    explicit Guard(Guarded* g) : g_(g), exceptions_(std::uncaught_exceptions()) {}
    Guarded* g_;
    int exceptions_;
  };

  Guarded() = default;
  template <class... A>
  explicit Guarded(std::in_place_t, A&&... a) : value_(std::forward<A>(a)...) {}

  // The guard, or kPoisonedLock when an earlier holder failed.
  Result<Guard> lock() {
    m_.lock();
    if (poisoned_.load()) {
      m_.unlock();
      return err(kPoisonedLock);
    }
    return Guard(this);
  }

  // For states whose users go on whether or not an earlier holder failed.
  Guard lock_anyway() {
    m_.lock();
    return Guard(this);
  }

  // Without waiting: nothing when another thread holds the lock.
  std::optional<Guard> try_lock_anyway() {
    if (!m_.try_lock()) return std::nullopt;
    return Guard(this);
  }

  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex m_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace cantrela
