#pragma once
// A failure that escapes a callback of the main loop ends the process (status 101) after the
// crash hook has seen it; exceptions never cross GLib's C frames.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "base/panic.hpp"

namespace cantrela {

[[noreturn]] inline void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

template <class F>
void guarded(F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
  } catch (const Panic&) {
    end_process(101);
  } catch (const std::exception& e) {
    try {
      fatal(e.what());
    } catch (...) {
    }
    end_process(101);
  } catch (...) {
    end_process(101);
  }
}

}  // namespace cantrela
