/*
 * Records a failure through one replaceable hook, then lets it unwind as a Panic or ends the
 * process. fatal() and the terminate handler both go through run_hook, which works on the failing
 * thread. A Panic has therefore been recorded before anyone catches it, and the catchers here do
 * not record it again.
 */
#include "base/panic.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "base/log.hpp"

namespace cantrela {
namespace {

std::mutex g_hook_mutex;
PanicHook& hook_slot() {
  static PanicHook hook = default_panic_hook;
  return hook;
}

thread_local std::string t_thread_name;
// Per thread, so two threads may fail at once without being taken for a failure inside the hook.
thread_local bool t_in_hook = false;

PanicHook current_hook() {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  return hook_slot();
}

void run_hook(const PanicInfo& info) {
  if (t_in_hook) {
    // A failure inside the hook itself: nothing sensible is left to do.
    err_line("thread panicked while processing panic. aborting.");
    std::abort();
  }
  t_in_hook = true;
  // The hook runs on a copy with the mutex released, so it may call set_panic_hook itself; an
  // empty hook is skipped.
  if (auto hook = current_hook()) hook(info);
  t_in_hook = false;
}

}  // namespace

PanicHook set_panic_hook(PanicHook hook) {
  std::lock_guard<std::mutex> lock(g_hook_mutex);
  PanicHook previous = std::move(hook_slot());
  hook_slot() = std::move(hook);
  return previous;
}

void default_panic_hook(const PanicInfo& info) {
  err_line("thread '" + info.thread + "' panicked at " + info.file + ":" + std::to_string(info.line) + ":" +
           std::to_string(info.column) + ":\n" + info.message);
}

void fatal(std::string message, std::source_location where) {
  PanicInfo info{message, where.file_name(), where.line(), where.column(), thread_name()};
  run_hook(info);
  throw Panic(std::move(message), where);
}

std::string internal_error(const Panic& p) { return "Erro interno: " + p.message(); }

std::string internal_error(const std::exception& e) {
  std::string message = e.what();
  try {
    // Thrown only to run the hook, and caught at once. The recorded location is this call, not the
    // place where `e` was raised.
    fatal(message);
  } catch (const Panic&) {
  }
  return "Erro interno: " + message;
}

void set_thread_name(std::string name) { t_thread_name = std::move(name); }

const std::string& thread_name() {
  static const std::string unnamed = "<unnamed>";
  return t_thread_name.empty() ? unnamed : t_thread_name;
}

void install_terminate_handler() {
  std::set_terminate([] {
    std::string message = "Unknown panic";
    if (auto e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const Panic&) {
        // Already recorded where it was raised.
        std::fflush(nullptr);
        std::_Exit(101);
      } catch (const std::exception& ex) {
        message = ex.what();
      } catch (...) {
      }
    }
    PanicInfo info{message, "<unknown>", 0, 0, thread_name()};
    run_hook(info);
    // _Exit flushes no stdio buffers, so this must come first.
    std::fflush(nullptr);
    std::_Exit(101);
  });
}

}  // namespace cantrela
