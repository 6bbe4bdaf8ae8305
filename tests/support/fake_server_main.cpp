// cantrela-fake-server [--port=N] [--exit-with-stdin]
// Prints "listening on http://127.0.0.1:<port>" as its first line, then serves
// until SIGTERM/SIGINT (or, with --exit-with-stdin, until its standard input
// closes, so it never outlives the test process that started it).
// Scripted through the JSON routes under /__control/ (fake_server_control.cpp).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "fake_server.hpp"

int main(int argc, char** argv) {
  long port = 0;
  bool exit_with_stdin = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--port=", 0) == 0) {
      char* end = nullptr;
      port = std::strtol(a.c_str() + 7, &end, 10);
      if (*end || port < 0 || port > 65535) {
        std::fprintf(stderr, "cantrela-fake-server: bad port: %s\n", a.c_str() + 7);
        return 2;
      }
    } else if (a == "--exit-with-stdin") {
      exit_with_stdin = true;
    } else {
      std::fprintf(stderr, "usage: cantrela-fake-server [--port=N] [--exit-with-stdin]\n");
      return 2;
    }
  }

  // Blocked before any thread starts, so only sigwait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    cantrela::testing::FakeServer server(static_cast<std::uint16_t>(port));
    cantrela::testing::install_control_api(server);
    std::printf("listening on %s\n", server.url().c_str());
    std::fflush(stdout);
    if (exit_with_stdin) {
      std::thread([] {
        char buf[256];
        while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
        }
        kill(getpid(), SIGTERM);
      }).detach();
    }
    int sig = 0;
    sigwait(&signals, &sig);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cantrela-fake-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
