#include "updater/candidate.hpp"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "base/build_info.hpp"
#include "base/text.hpp"
#include "updater/download.hpp"

namespace cantrela::updater {
namespace {

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#else
constexpr uint16_t kMachine = EM_NONE;
#endif

constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// This processor's name as the platform text gives it ("x86_64").
std::string processor() {
  std::string_view p = platform_text();
  return std::string(p.substr(p.find('-') + 1));
}

constexpr size_t kMaxOutput = 4096;

// The words of the output (blank-separated).
bool names_word(std::string_view text, std::string_view word) {
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start) == word) return true;
    at = end;
  }
  return false;
}

std::string failed_start(const std::string& why) { return "Arquivo baixado não iniciou: " + why; }

// ---------------------------------------------------------------- the trial run
//
// The candidate runs under a supervisor: a process forked from this one that starts it, tells
// how it ended, and, once told to (or once this program has ended, whatever ended it), kills it
// and everything it started. The supervisor is a subreaper, so whatever the candidate started
// stays its descendant even after leaving the candidate's process group and session (setsid):
// such a process, orphaned, is handed to the supervisor instead of the system's first process.
// Forked from a program with many threads, the supervisor makes system calls only, with what
// was prepared before the fork.

// What the supervisor is given.
struct Launch {
  const char* path;
  char* const* argv;
  char* const* envp;
  int devnull;   // the candidate's standard input and error
  int output;    // write end: the candidate's standard output
  int report;    // write end: how the candidate started and ended (Report)
  int lifeline;  // read end: readable (closed) once everything is to end
  int max_fd;    // above every descriptor the program may hold
};

// What the supervisor reports: the start failed with the system's `value`, or the candidate
// ended with the wait status `value`.
struct Report {
  int ended;
  int value;
};

// The environment of the run: a path, the language and the home folder. Nothing else (the
// catalogue key, the display, the session's addresses) is the candidate's business.
std::vector<std::string> minimal_environment() {
  std::vector<std::string> env;
  for (const char* name : {"PATH", "LANG", "HOME"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// A descriptor moved above the three standard ones (close-on-exec), so that putting the
// candidate's streams in place never overwrites it.
int above_standard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

void close_from(int first, int max_fd) {
  if (first > max_fd) return;
  if (::close_range(static_cast<unsigned>(first), ~0u, 0) == 0) return;
  for (int fd = first; fd <= max_fd; ++fd) ::close(fd);
}

void close_between(int first, int last) {
  if (first > last) return;
  if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
  for (int fd = first; fd <= last; ++fd) ::close(fd);
}

// Every descriptor from 3 up closed, but the `n` in `keep` (those below 3 count for nothing).
void close_all_but(int* keep, int n, int max_fd) {
  std::sort(keep, keep + n);
  int next = STDERR_FILENO + 1;
  for (int i = 0; i < n; ++i) {
    if (keep[i] < next) continue;
    close_between(next, keep[i] - 1);
    next = keep[i] + 1;
  }
  close_from(next, max_fd);
}

void write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// The decimal digits of `n` after `out`; the end of what was written.
char* put_number(char* out, long n) {
  char digits[24];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) *out++ = digits[--len];
  return out;
}

// The parent process of `pid`, read from /proc (0 when it cannot be read).
pid_t parent_of(long pid) {
  char path[48] = "/proc/";
  char* end = put_number(path + 6, pid);
  std::memcpy(end, "/stat", 6);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  // "pid (name) state ppid …": the name may hold anything, so from its last ")".
  char* p = std::strrchr(buf, ')');
  if (!p || p[1] != ' ' || p[2] == '\0' || p[3] != ' ') return 0;
  long ppid = 0;
  for (p += 4; *p >= '0' && *p <= '9'; ++p) ppid = ppid * 10 + (*p - '0');
  return static_cast<pid_t>(ppid);
}

// Kills each child of this process, with its process group.
void kill_children() {
  static char buf[8192];
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  const pid_t self = ::getpid();
  for (;;) {
    long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      auto* entry = reinterpret_cast<struct dirent64*>(buf + at);
      at += entry->d_reclen;
      long pid = 0;
      const char* c = entry->d_name;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      if (*c != '\0' || pid <= 0 || parent_of(pid) != self) continue;
      ::kill(-static_cast<pid_t>(pid), SIGKILL);
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  ::close(dir);
}

// The candidate's side of the fork: its streams, nothing else open, default signals, and its
// end tied to the supervisor's. Reports a failed exec through `failed` (close-on-exec).
[[noreturn]] void become_candidate(const Launch& l, int failed, pid_t supervisor) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != supervisor) ::_exit(127);
  ::dup2(l.devnull, STDIN_FILENO);
  ::dup2(l.output, STDOUT_FILENO);
  ::dup2(l.devnull, STDERR_FILENO);
  int keep[] = {failed};
  close_all_but(keep, 1, l.max_fd);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(l.path, l.argv, l.envp);
  int e = errno;
  write_all(failed, &e, sizeof e);
  ::_exit(127);
}

[[noreturn]] void supervise(const Launch& l) {
  // A group of its own: a signal to the program's group (a terminal's Ctrl+C) reaches neither
  // it nor the candidate, and it outlives the program to clean up.
  ::setpgid(0, 0);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &ignore, nullptr);
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &chld, nullptr);
  int children = ::signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  int keep[] = {l.devnull, l.output, l.report, l.lifeline, children};
  close_all_but(keep, 5, l.max_fd);
  const pid_t self = ::getpid();

  // A file just closed for writing may be busy for a moment while another thread's child
  // still holds it between its fork and its exec.
  pid_t pid = -1;
  int start_error = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    int failed[2];
    if (::pipe2(failed, O_CLOEXEC) != 0) {
      start_error = errno;
      break;
    }
    pid = ::fork();
    if (pid == 0) become_candidate(l, failed[1], self);
    ::close(failed[1]);
    start_error = pid < 0 ? errno : 0;
    if (pid > 0) {
      ssize_t n;
      do n = ::read(failed[0], &start_error, sizeof start_error);
      while (n < 0 && errno == EINTR);
      if (n != sizeof start_error) start_error = 0;
    }
    ::close(failed[0]);
    if (start_error == 0) break;
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    pid = -1;
    if (start_error != ETXTBSY) break;
    struct timespec pause = {0, 50'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::close(l.output);
  if (pid < 0) {
    Report r{0, start_error};
    write_all(l.report, &r, sizeof r);
  }

  // Until told to end: the candidate's end is reported when it comes (looked for every 20 ms
  // when no signal descriptor could be had).
  for (bool reported = pid < 0;;) {
    pollfd watch[2] = {{l.lifeline, POLLIN, 0}, {children, POLLIN, 0}};
    if (::poll(watch, reported ? 1 : 2, children < 0 && !reported ? 20 : -1) < 0 && errno != EINTR) break;
    if (watch[0].revents) break;
    signalfd_siginfo info;
    while (::read(children, &info, sizeof info) > 0) {
    }
    int status = 0;
    if (!reported && ::waitpid(pid, &status, WNOHANG) == pid) {
      Report r{1, status};
      write_all(l.report, &r, sizeof r);
      reported = true;
    }
  }

  // Everything goes: the candidate's group, then each child of the supervisor (the candidate,
  // and whatever it started that was orphaned), round after round, until none is left.
  if (pid > 0) ::kill(-pid, SIGKILL);
  for (int round = 0; round < 10000; ++round) {
    kill_children();
    if (::waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) break;
  }
  ::_exit(0);
}

// Pipes and the null device for the run, all close-on-exec and above the standard streams.
struct RunFds {
  int devnull = -1, out[2] = {-1, -1}, report[2] = {-1, -1}, lifeline[2] = {-1, -1};
  ~RunFds() {
    for (int fd : {devnull, out[0], out[1], report[0], report[1], lifeline[0], lifeline[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  void close_one(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  Status open() {
    devnull = above_standard(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devnull < 0) return err(os_error(errno));
    for (int* p : {out, report, lifeline}) {
      if (::pipe2(p, O_CLOEXEC) != 0) return err(os_error(errno));
      p[0] = above_standard(p[0]);
      p[1] = above_standard(p[1]);
      if (p[0] < 0 || p[1] < 0) return err(os_error(errno));
    }
    return {};
  }
};

}  // namespace

Status check_download_size(uint64_t size) {
  if (size < kMinimumImageSize) {
    return err("Arquivo baixado muito pequeno (" + std::to_string(size) + " bytes) — possível erro de download");
  }
  return {};
}

Status check_elf_header(std::string_view head) {
  static const std::string not_program = "Arquivo baixado não é um programa executável (ELF)";
  if (head.size() < EI_NIDENT || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0) return err(not_program);
  auto byte = [&](size_t i) { return static_cast<unsigned char>(head[i]); };
  auto half = [&](size_t at) -> uint16_t {
    uint16_t lo = byte(at), hi = byte(at + 1);
    return byte(EI_DATA) == ELFDATA2LSB ? static_cast<uint16_t>(lo | hi << 8) : static_cast<uint16_t>(hi | lo << 8);
  };
  // e_type and e_machine stand at the same place in both classes.
  if (head.size() < offsetof(Elf64_Ehdr, e_version)) return err(not_program);
  uint16_t type = half(offsetof(Elf64_Ehdr, e_type));
  uint16_t machine = half(offsetof(Elf64_Ehdr, e_machine));
  if (byte(EI_VERSION) != EV_CURRENT || (type != ET_EXEC && type != ET_DYN)) return err(not_program);
  if (byte(EI_CLASS) != kClass || byte(EI_DATA) != kByteOrder || machine != kMachine || kMachine == EM_NONE) {
    return err("Arquivo baixado é um programa para outro processador (não " + processor() + ")");
  }
  return {};
}

Status check_version_run(const std::string& path, std::string_view version, std::chrono::milliseconds timeout) {
  RunFds fds;
  if (auto s = fds.open(); !s) return err(failed_start(s.error()));
  std::string arg0 = path, arg1 = "--version";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  std::vector<std::string> env_text = minimal_environment();
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  struct rlimit files {};
  int max_fd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                   ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                   : 1 << 16;
  Launch launch{path.c_str(), argv, env.data(), fds.devnull, fds.out[1], fds.report[1], fds.lifeline[0], max_fd};

  pid_t supervisor = ::fork();
  if (supervisor < 0) return err(failed_start(os_error(errno)));
  if (supervisor == 0) supervise(launch);
  fds.close_one(fds.out[1]);
  fds.close_one(fds.report[1]);
  fds.close_one(fds.lifeline[0]);
  fds.close_one(fds.devnull);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
  };
  std::string output;
  auto read_output = [&] {
    char buf[1024];
    ssize_t n = ::read(fds.out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
      fds.close_one(fds.out[0]);
      return false;
    }
    if (output.size() < kMaxOutput) output.append(buf, std::min(static_cast<size_t>(n), kMaxOutput - output.size()));
    return true;
  };
  // Its output until it ends (what it left running may hold the output open: not waited for).
  std::optional<Report> report;
  bool timed_out = false, supervisor_gone = false;
  while (!report && !supervisor_gone) {
    pollfd p[2] = {{fds.report[0], POLLIN, 0}, {fds.out[0], POLLIN, 0}};
    int ready = ::poll(p, fds.out[0] >= 0 ? 2 : 1, left_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = true;
      break;
    }
    if (p[1].revents) read_output();
    if (p[0].revents) {
      Report r{};
      ssize_t n = ::read(fds.report[0], &r, sizeof r);
      if (n == sizeof r) report = r;
      else if (n == 0 || (n < 0 && errno != EINTR)) supervisor_gone = true;
    }
  }
  // What it wrote before it ended is all there.
  while (report && fds.out[0] >= 0) {
    pollfd p{fds.out[0], POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !read_output()) break;
  }
  // Now everything it started goes, and the supervisor with it.
  fds.close_one(fds.lifeline[1]);
  while (::waitpid(supervisor, nullptr, 0) < 0 && errno == EINTR) {
  }

  if (timed_out) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return err(failed_start("--version não respondeu em " + std::to_string(seconds) + " s"));
  }
  if (!report) return err(failed_start("a verificação terminou antes do programa"));
  if (!report->ended) return err(failed_start(os_error(report->value)));
  int status = report->value;
  if (WIFSIGNALED(status))
    return err(failed_start("--version terminou pelo sinal " + std::to_string(WTERMSIG(status))));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return err(failed_start("--version terminou com status " + std::to_string(WEXITSTATUS(status))));
  }
  if (!names_word(output, version)) {
    std::string said = clip_chars(trim(to_utf8(to_u32(output))));
    return err("Arquivo baixado não é a versão " + std::string(version) + ": --version respondeu \"" + said + "\"");
  }
  return {};
}

}  // namespace cantrela::updater
