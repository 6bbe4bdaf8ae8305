/*
 * Checks that a failure raised while a Guarded value is locked makes later locks return an error,
 * that ordinary use does not, and that the panic hook receives the message, file, line and thread
 * name.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/guarded.hpp"
#include "base/panic.hpp"

using namespace cantrela;

namespace {
// Silences the panic hook for a scope; the destructor restores the previous one even when an
// ASSERT leaves the test early.
struct QuietHook {
  QuietHook() {
    previous = set_panic_hook([](const PanicInfo&) {});
  }
  ~QuietHook() { set_panic_hook(previous); }
  PanicHook previous;
};
}  // namespace

TEST(Guarded, FailureWhileHeldMakesTheLockUnusable) {
  QuietHook quiet;
  Guarded<int> g;
  std::thread t([&] {
    try {
      auto lock = g.lock();
      **lock = 5;
      fatal("falhou no meio");
    } catch (const Panic&) {
    }
  });
  t.join();
  auto again = g.lock();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  // States used "also when poisoned" still reach the value.
  EXPECT_EQ(*g.lock_anyway(), 5);
}

TEST(Guarded, ErrorsReturnedNormallyDoNotPoison) {
  Guarded<int> g;
  {
    auto lock = g.lock();
    ASSERT_TRUE(lock.ok());
  }
  EXPECT_TRUE(g.lock().ok());
  EXPECT_FALSE(g.poisoned());
}

TEST(Panic, HookRunsWhereRaisedWithTheLocation) {
  PanicInfo seen;
  auto previous = set_panic_hook([&](const PanicInfo& i) { seen = i; });
  set_thread_name("main");
  EXPECT_THROW(fatal("quebrou"), Panic);
  set_panic_hook(previous);
  EXPECT_EQ(seen.message, "quebrou");
  EXPECT_NE(seen.file.find("guarded_test.cpp"), std::string::npos);
  EXPECT_GT(seen.line, 0u);
  EXPECT_EQ(seen.thread, "main");
}
