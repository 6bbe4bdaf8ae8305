#include <cstdio>
#include <string_view>

#include "base/build_info.hpp"
#include "base/log.hpp"
#include "shell/run.hpp"

int main(int argc, char** argv) {
  // Answered before anything else: no display, no single-instance lock, no data folder. An
  // update proves with it that the new program starts before it replaces the old one.
  if (argc >= 2 && std::string_view(argv[1]) == "--version") {
    std::printf("%s %s\n", cantrela::kProductName, cantrela::kAppVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  cantrela::init_stdio();
  cantrela::run(argc, argv);
}
