// A small program standing in for a new release in the updater's tests. A release's trial run
// passes it only PATH, LANG and HOME, so at `--version` it does what the file
// $HOME/version-stub.conf says, one NAME=value a line:
//   CANTRELA_STUB_VERSION=v    prints "Projeção Cantrela v" (nothing when unset)
//   CANTRELA_STUB_EXIT=n       ends with status n (default 0)
//   CANTRELA_STUB_HANG=1       never ends, and neither does a child it starts
//   CANTRELA_STUB_SIGNAL=n     raises signal n
//   CANTRELA_STUB_TOUCH=path   creates that file first (proof that it ran)
//   CANTRELA_STUB_REPORT=1     writes $HOME/version-stub.seen: a line "env NAME" for each
//                              variable of its environment, "fd N" for each open descriptor,
//                              "pid N" with its process id as it sees it, "host-pid N" with its
//                              process id as /proc (the system's) names it
//   CANTRELA_STUB_ESCAPE=1     first starts a child that leaves its process group and session
//                              (setsid) and sleeps for ever, and waits until it has
//   CANTRELA_STUB_FLOOD=n      first leaves n processes behind, each in a session of its own and
//                              orphaned (started through a child that ends at once), every other
//                              one stopped, waits until all are in place, and writes the time
//                              (CLOCK_MONOTONIC, ns) to $HOME/version-stub.flooded
//   CANTRELA_STUB_PARENT=stop  then sends SIGSTOP to the process that started it (its supervisor);
//                       kill   SIGKILL;
//                       join-kill  joins its process group (setpgid) and kills its own group;
//                       sigio  makes it the owner of a socket's events, with SIGKILL as their
//                              signal (F_SETOWN, F_SETSIG), and sets one off;
//                       trace  stops it through ptrace (PTRACE_SEIZE, PTRACE_INTERRUPT);
//                              the outcome of each step goes to $HOME/version-stub.parent, a line
//                              each ("sent", or the system's error)
//   CANTRELA_STUB_PROGRAM=pid  then probes whether it may signal the process `pid` (signal 0);
//                              the outcome goes to $HOME/version-stub.program
// When DISPLAY is set it ends with status 3: a release check must never hand it a display.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

extern char** environ;

namespace {

std::map<std::string, std::string> settings() {
  std::map<std::string, std::string> out;
  const char* home = std::getenv("HOME");
  if (!home) return out;
  std::ifstream in(std::string(home) + "/version-stub.conf");
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

void report(const std::string& file) {
  std::string seen;
  for (char** e = environ; *e; ++e) seen += "env " + std::string(*e).substr(0, std::strcspn(*e, "=")) + "\n";
  DIR* d = ::opendir("/proc/self/fd");
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == ::dirfd(d)) continue;
    seen += "fd " + std::string(e->d_name) + "\n";
  }
  if (d) ::closedir(d);
  seen += "pid " + std::to_string(::getpid()) + "\n";
  // /proc is the system's even inside a process namespace: its "self" is the system's number.
  char self[32] = {};
  if (::readlink("/proc/self", self, sizeof self - 1) > 0) seen += "host-pid " + std::string(self) + "\n";
  std::ofstream(file) << seen;
}

void escape() {
  int ready[2];
  if (::pipe(ready) != 0) std::exit(4);
  if (::fork() == 0) {
    ::setsid();
    ::close(ready[0]);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
}

// n orphans in sessions of their own, every other one stopped; back once all are in place.
void flood(int n) {
  int ready[2];
  if (::pipe(ready) != 0) std::exit(4);
  for (int i = 0; i < n; ++i) {
    pid_t middle = ::fork();
    if (middle < 0) std::exit(4);
    if (middle > 0) {
      ::waitpid(middle, nullptr, 0);
      continue;
    }
    ::setsid();
    if (::fork() == 0) {
      ::close(ready[0]);
      (void)!::write(ready[1], "x", 1);
      ::close(ready[1]);
      if (i % 2) ::raise(SIGSTOP);
      for (;;) ::pause();
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  char c;
  for (int got = 0; got < n && ::read(ready[0], &c, 1) == 1;) ++got;
  ::close(ready[0]);
}

// What became of a step: "sent", or the system's error.
std::string outcome(int rc) { return rc == 0 ? "sent" : std::strerror(errno); }

// The steps aimed at the parent, each one's outcome a line of `file`.
void aim_at_parent(const std::string& how, const std::string& file) {
  const pid_t parent = ::getppid();
  std::ofstream out(file);
  if (how == "stop" || how == "kill") {
    out << outcome(::kill(parent, how == "kill" ? SIGKILL : SIGSTOP)) << std::endl;
  } else if (how == "join-kill") {
    out << outcome(::setpgid(0, parent)) << std::endl;
    out.close();
    ::kill(0, SIGKILL);
  } else if (how == "sigio") {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::exit(4);
    out << outcome(::fcntl(pair[0], F_SETOWN, parent)) << std::endl;
    out << outcome(::fcntl(pair[0], F_SETSIG, SIGKILL)) << std::endl;
    ::fcntl(pair[0], F_SETFL, O_ASYNC | O_NONBLOCK);
    (void)!::write(pair[1], "x", 1);
  } else if (how == "trace") {
    const long seized = ::ptrace(PTRACE_SEIZE, parent, nullptr, nullptr);
    out << outcome(seized == 0 ? 0 : -1) << std::endl;
    if (seized == 0) ::ptrace(PTRACE_INTERRUPT, parent, nullptr, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--version") != 0) return 2;
  if (const char* d = std::getenv("DISPLAY"); d && *d) return 3;
  auto set = settings();
  auto has = [&](const char* name) { return set.count(name) > 0; };
  if (has("CANTRELA_STUB_REPORT")) report(std::string(std::getenv("HOME")) + "/version-stub.seen");
  if (has("CANTRELA_STUB_TOUCH")) {
    if (FILE* f = std::fopen(set["CANTRELA_STUB_TOUCH"].c_str(), "w")) std::fclose(f);
  }
  if (has("CANTRELA_STUB_ESCAPE")) escape();
  if (has("CANTRELA_STUB_FLOOD")) {
    flood(std::atoi(set["CANTRELA_STUB_FLOOD"].c_str()));
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::ofstream(std::string(std::getenv("HOME")) + "/version-stub.flooded")
        << now.tv_sec * 1000000000LL + now.tv_nsec << "\n";
  }
  if (has("CANTRELA_STUB_PARENT")) {
    aim_at_parent(set["CANTRELA_STUB_PARENT"], std::string(std::getenv("HOME")) + "/version-stub.parent");
  }
  if (has("CANTRELA_STUB_PROGRAM")) {
    std::ofstream(std::string(std::getenv("HOME")) + "/version-stub.program")
        << outcome(::kill(std::atoi(set["CANTRELA_STUB_PROGRAM"].c_str()), 0)) << "\n";
  }
  if (has("CANTRELA_STUB_VERSION")) std::printf("Projeção Cantrela %s\n", set["CANTRELA_STUB_VERSION"].c_str());
  std::fflush(stdout);
  if (set["CANTRELA_STUB_HANG"] == "1") {
    if (::fork() == 0) {
      for (;;) ::pause();
    }
    for (;;) ::pause();
  }
  if (has("CANTRELA_STUB_SIGNAL")) ::raise(std::atoi(set["CANTRELA_STUB_SIGNAL"].c_str()));
  if (has("CANTRELA_STUB_EXIT")) return std::atoi(set["CANTRELA_STUB_EXIT"].c_str());
  return 0;
}
