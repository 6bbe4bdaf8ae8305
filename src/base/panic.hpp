#pragma once
// One failure mechanism for the whole program: fatal() runs the crash hook where the
// failure happens, then throws a Panic that unwinds (marking held locks unusable).
// The dispatcher and the task pool catch it, so one failed request does not end the process.
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/result.hpp"

namespace cantrela {

struct PanicInfo {
  std::string message;
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
  std::string thread;
};

class Panic : public std::runtime_error {
 public:
  Panic(std::string message, std::source_location where)
      : std::runtime_error(message), message_(std::move(message)), where_(where) {}
  const std::string& message() const { return message_; }
  const std::source_location& where() const { return where_; }

 private:
  std::string message_;
  std::source_location where_;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Installs `hook` and answers the hook it replaces (the crash handler keeps and calls it).
PanicHook set_panic_hook(PanicHook hook);

// The standard message on stderr: "thread '<name>' panicked at <file>:<line>:<col>:\n<message>".
void default_panic_hook(const PanicInfo& info);

[[noreturn]] void fatal(std::string message, std::source_location where = std::source_location::current());

// fatal() unless `condition` holds.
inline void check(bool condition, const char* message, std::source_location where = std::source_location::current()) {
  if (!condition) fatal(message, where);
}

// The text a failure caught by a guard is answered with: "Erro interno: " and its message. Any
// failure but a Panic (recorded where it was raised) is first recorded like one.
std::string internal_error(const Panic& p);
std::string internal_error(const std::exception& e);

// What `work` answers, or the text of a failure raised inside it. The one guard of every piece of
// work whose caller waits for its answer (a command, a thumbnail): a failure is answered too.
template <class T, class F>
Result<T> answered(F&& work) {
  try {
    return std::forward<F>(work)();
  } catch (const Panic& p) {
    return err(internal_error(p));
  } catch (const std::exception& e) {
    return err(internal_error(e));
  }
}

// Name of the calling thread as the panic message shows it ("main" for the first thread).
void set_thread_name(std::string name);
const std::string& thread_name();

// Records anything that escapes every handler (std::terminate) through the hook before
// the process ends.
void install_terminate_handler();

}  // namespace cantrela
