#include "updater/trial_run.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>

#include "base/text.hpp"
#include "updater/process_table.hpp"

namespace cantrela::updater {
namespace {

// The candidate runs under a supervisor: a process started by this one that starts it, tells how
// it ended, and, once told to (or once this program has ended, whatever ended it), ends it and
// everything it started. The supervisor leads a session of its own, so nothing of the run can join
// its group. Where the system lets the user make one, it is also the first process of a process
// namespace of its own: nothing inside can stop or kill it, and when it ends, for whatever reason,
// the kernel ends every process of the namespace with it. Elsewhere it is a plain child made a
// subreaper, and the run's own process group is the handle: the candidate leads a session and a
// group of its own, and neither it nor anything it starts may leave that group, so a kill of the
// group ends the run whatever became of the supervisor or of the tree below it. Either way the
// candidate runs under a filter that lets it signal only its own run, and never trace another
// process, take a handle of one, or have the system signal one for it; and this program waits for
// the supervisor only so long before ending the whole tree itself.
// Started from a program with many threads, the supervisor makes system calls only, with what
// was prepared before it was started.

// Where the low half of a system call's argument stands, for the filter that reads it.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// What the supervisor is given.
struct Launch {
  const char* path;
  char* const* argv;
  char* const* envp;
  int devnull;          // the candidate's standard input and error
  int output;           // write end: the candidate's standard output
  int report;           // write end: how the candidate started and ended (Report)
  int lifeline;         // read end: readable (closed) once everything is to end
  int max_fd;           // above every descriptor the program may hold
  const char* uid_map;  // this program's user and group, the same inside a user namespace
  const char* gid_map;
  bool isolated;  // the supervisor leads a process namespace of its own
  ProcessTable* table;
};

// What the supervisor reports: the candidate was started as the process `value` (which leads the
// run's group; told only outside a namespace, where that number means the same to this program),
// its start failed with the system's `value`, or it ended with the wait status `value`.
struct Report {
  enum Kind : int { start_failed, ended, started };
  Kind kind;
  int value;
};

// How long this program waits for the supervisor to end once told to.
constexpr int kSupervisorGraceMs = 1000;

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

// Closes the descriptors from `first` to `last`, or every one from `first` up with no `last`;
// one by one where the system has no close_range (then up to `max_fd` at most with no `last`).
void close_descriptors(int first, std::optional<int> last, int max_fd) {
  const int stop = last.value_or(max_fd);
  if (first > stop) return;
  if (::close_range(static_cast<unsigned>(first), last ? static_cast<unsigned>(*last) : ~0u, 0) == 0) return;
  for (int fd = first; fd <= stop; ++fd) ::close(fd);
}

// Every descriptor from 3 up closed, but the `n` in `keep` (those below 3 count for nothing).
void close_all_but(int* keep, int n, int max_fd) {
  std::sort(keep, keep + n);
  int next = STDERR_FILENO + 1;
  for (int i = 0; i < n; ++i) {
    if (keep[i] < next) continue;
    close_descriptors(next, keep[i] - 1, max_fd);
    next = keep[i] + 1;
  }
  close_descriptors(next, std::nullopt, max_fd);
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

void write_text(const char* path, const char* text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  write_all(fd, text, std::strlen(text));
  ::close(fd);
}

void pause_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1'000'000};
  while (::nanosleep(&t, &t) < 0 && errno == EINTR) {
  }
}

// Kills the process group `group` until none of it is left alive (a process with the kill pending
// may take a moment to end), or for at most a second.
void end_group(pid_t group, ProcessTable& t) {
  if (group <= 0) return;
  for (int round = 0; round < 1000 && ::kill(-group, SIGKILL) == 0; ++round) {
    if (!group_alive(group, t)) return;
    pause_ms(1);
  }
}

// The candidate's filter, which it cannot drop and all it starts inherit. `self` is the candidate
// as it sees itself, the leader of the run's group. It may signal only its own run (itself, or
// the group: 0 or -self), never leave that group (setsid, setpgid), never trace another process,
// read or write one's memory, or take a handle of one, and never name a process to be signalled
// by the system for a descriptor (an owner, or a signal, for its events). Where no filter can be
// set, the candidate runs without it.
void guard(pid_t self) {
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  constexpr uint32_t kArch = 0;
#endif
  if (kArch == 0) return;
  constexpr uint32_t kDeny = SECCOMP_RET_ERRNO | EPERM;
  constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
  const uint32_t me = static_cast<uint32_t>(self), my_group = static_cast<uint32_t>(-self);
  sock_filter code[128];
  int len = 0;
  auto put = [&](sock_filter f) { code[len++] = f; };
  auto arg = [](int i) {
    return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * i + (kLittleEndian ? 0 : 4));
  };
  // One system call: when argument `at` holds one of `values` the answer is `listed`, else
  // `otherwise`. No values: always `otherwise`.
  auto rule = [&](long nr, int at, std::initializer_list<uint32_t> values, uint32_t listed, uint32_t otherwise) {
    const int m = static_cast<int>(values.size());
    put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    put(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, static_cast<uint8_t>(m == 0 ? 1 : m + 3)));
    if (m > 0) {
      put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg(at)));
      int i = 0;
      for (uint32_t value : values) put(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, static_cast<uint8_t>(m - i++), 0));
    }
    put(BPF_STMT(BPF_RET | BPF_K, otherwise));
    if (m > 0) put(BPF_STMT(BPF_RET | BPF_K, listed));
  };
  auto only = [&](long nr, int at, std::initializer_list<uint32_t> values) { rule(nr, at, values, kAllow, kDeny); };
  auto never = [&](long nr) { rule(nr, 0, {}, kAllow, kDeny); };
  auto never_with = [&](long nr, int at, std::initializer_list<uint32_t> values) {
    rule(nr, at, values, kDeny, kAllow);
  };
  put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  put(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  put(BPF_STMT(BPF_RET | BPF_K, kDeny));
#if defined(__x86_64__)
  // The x32 calls, numbered apart.
  put(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  put(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
  put(BPF_STMT(BPF_RET | BPF_K, kDeny));
#endif
  // Signals: to itself, or to its whole group.
  only(SYS_kill, 0, {0, me, my_group});
  only(SYS_tkill, 0, {me});
  only(SYS_tgkill, 0, {me});
  only(SYS_rt_sigqueueinfo, 0, {me});
  only(SYS_rt_tgsigqueueinfo, 0, {me});
#ifdef SYS_pidfd_send_signal
  never(SYS_pidfd_send_signal);
#endif
#ifdef SYS_pidfd_open
  never(SYS_pidfd_open);
#endif
#ifdef SYS_pidfd_getfd
  never(SYS_pidfd_getfd);
#endif
  // The group holds the run.
  never(SYS_setsid);
  never(SYS_setpgid);
  // Other processes' insides.
  never(SYS_ptrace);
  never(SYS_process_vm_readv);
  never(SYS_process_vm_writev);
  // A descriptor's events signal the process named its owner, with the signal chosen.
  never_with(SYS_fcntl, 1, {F_SETOWN, F_SETOWN_EX, F_SETSIG});
  never_with(SYS_ioctl, 1, {FIOSETOWN, SIOCSPGRP});
  put(BPF_STMT(BPF_RET | BPF_K, kAllow));
  sock_fprog program{static_cast<unsigned short>(len), code};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

// The candidate's side of the fork: a session and a group of its own (the run's), its streams,
// nothing else open, default signals, and its end tied to the supervisor's. It starts only once
// the supervisor has told where it stands (`go`: one byte, nothing when the supervisor ended).
// Reports a failed exec through `failed` (close-on-exec).
[[noreturn]] void become_candidate(const Launch& l, int failed, int go, pid_t supervisor) {
  ::setsid();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != supervisor) ::_exit(127);
  ::dup2(l.devnull, STDIN_FILENO);
  ::dup2(l.output, STDOUT_FILENO);
  ::dup2(l.devnull, STDERR_FILENO);
  int keep[] = {failed, go};
  close_all_but(keep, 2, l.max_fd);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  char c = 0;
  ssize_t n;
  do n = ::read(go, &c, 1);
  while (n < 0 && errno == EINTR);
  if (n != 1) ::_exit(127);
  ::close(go);
  guard(::getpid());
  ::execve(l.path, l.argv, l.envp);
  int e = errno;
  write_all(failed, &e, sizeof e);
  ::_exit(127);
}

// A copy of this process by the system call alone. glibc's fork() first takes the allocator's
// locks, and a supervisor copied by clone() may find one held for ever by a thread it never had.
pid_t copy_process() { return static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }

// Starts the candidate (again while its file is still busy); its pid, or -1 with the system's
// error in `start_error`. Outside a namespace this program learns the run's group before the
// candidate runs, so it can end the run even if the supervisor goes first.
pid_t start_candidate(const Launch& l, pid_t self, int& start_error) {
  // A file just closed for writing may be busy for a moment while another thread's child
  // still holds it between its fork and its exec.
  for (int attempt = 0; attempt < 20; ++attempt) {
    int failed[2], go[2];
    if (::pipe2(failed, O_CLOEXEC) != 0) {
      start_error = errno;
      return -1;
    }
    if (::pipe2(go, O_CLOEXEC) != 0) {
      start_error = errno;
      ::close(failed[0]);
      ::close(failed[1]);
      return -1;
    }
    pid_t pid = copy_process();
    if (pid == 0) {
      ::close(go[1]);
      become_candidate(l, failed[1], go[0], self);
    }
    ::close(failed[1]);
    ::close(go[0]);
    start_error = pid < 0 ? errno : 0;
    if (pid > 0) {
      if (!l.isolated) {
        Report r{Report::started, pid};
        write_all(l.report, &r, sizeof r);
      }
      write_all(go[1], "g", 1);
    }
    ::close(go[1]);
    if (pid > 0) {
      ssize_t n;
      do n = ::read(failed[0], &start_error, sizeof start_error);
      while (n < 0 && errno == EINTR);
      if (n != sizeof start_error) start_error = 0;
    }
    ::close(failed[0]);
    if (start_error == 0) return pid;
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    if (start_error != ETXTBSY) return -1;
    pause_ms(50);
  }
  return -1;
}

// Ends every process below the supervisor (`self`), round after round until none is left:
// whatever a killed process had started comes back to the supervisor, its subreaper.
void end_descendants(pid_t self, ProcessTable& table, int children) {
  for (;;) {
    kill_descendants(self, table);
    pid_t reaped;
    while ((reaped = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
    }
    if (reaped < 0 && errno == ECHILD) return;
    // Some are still ending (or were started after the look): a short wait, then a new look.
    pollfd p{children, POLLIN, 0};
    if (children < 0 || ::poll(&p, 1, 10) < 0) pause_ms(2);
    signalfd_siginfo info;
    while (children >= 0 && ::read(children, &info, sizeof info) > 0) {
    }
  }
}

[[noreturn]] void supervise(const Launch& l) {
  // A session of its own: nothing of the run can join its group, a signal to the program's group
  // (a terminal's Ctrl+C) reaches neither it nor the candidate, and it outlives the program to
  // clean up.
  ::setsid();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    ::sigaction(sig, &ignore, nullptr);
  }
  if (l.isolated) {
    // The same user and group inside as outside (left unmapped where the system refuses).
    write_text("/proc/self/uid_map", l.uid_map);
    write_text("/proc/self/setgroups", "deny");
    write_text("/proc/self/gid_map", l.gid_map);
  } else {
    // Not to be traced or written into by a process of the same user.
    ::prctl(PR_SET_DUMPABLE, 0);
  }
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &chld, nullptr);
  int children = ::signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  int keep[] = {l.devnull, l.output, l.report, l.lifeline, children};
  close_all_but(keep, 5, l.max_fd);
  const pid_t self = ::getpid();

  int start_error = 0;
  pid_t pid = start_candidate(l, self, start_error);
  ::close(l.output);
  if (pid < 0) {
    Report r{Report::start_failed, start_error};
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
      Report r{Report::ended, status};
      write_all(l.report, &r, sizeof r);
      reported = true;
    }
  }

  // Everything goes. The first process of a namespace takes every other one with it; elsewhere
  // the run's group, then whatever is left below (nothing, unless the filter could not be set).
  if (l.isolated) ::_exit(0);
  if (pid > 0) end_group(pid, *l.table);
  end_descendants(self, *l.table, children);
  ::_exit(0);
}

int supervise_entry(void* launch) { supervise(*static_cast<const Launch*>(launch)); }

// The supervisor started in a process namespace of its own where the system allows it (with a
// user namespace, which an ordinary user may make, or without, for a privileged one), else as a
// plain child; its pid, or -1 with errno.
pid_t start_supervisor(Launch& l, Confinement confinement) {
  if (confinement == Confinement::best) {
    constexpr size_t kStack = 256 * 1024;
    void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack != MAP_FAILED) {
      l.isolated = true;
      for (int flags : {CLONE_NEWUSER | CLONE_NEWPID, CLONE_NEWPID}) {
        pid_t pid = ::clone(supervise_entry, static_cast<char*>(stack) + kStack, flags | SIGCHLD, &l);
        if (pid > 0) {
          ::munmap(stack, kStack);
          return pid;
        }
      }
      ::munmap(stack, kStack);
    }
  }
  l.isolated = false;
  pid_t pid = ::fork();
  if (pid == 0) supervise(l);
  return pid;
}

// One report read from the supervisor's pipe: false once the pipe has ended (or failed). A
// report of the start leaves the run's group in `group`; the last word (the start failed, the
// candidate ended) in `last`.
bool read_report(int fd, pid_t& group, std::optional<Report>& last) {
  Report r{};
  ssize_t n = ::read(fd, &r, sizeof r);
  if (n < 0 && errno == EINTR) return true;
  if (n != sizeof r) return false;
  if (r.kind == Report::started) group = r.value;
  else last = r;
  return true;
}

// Tells the supervisor to end everything and waits for it: only so long, then (stopped, or too
// slow) it is ended from here, the tree below it first, while it still holds the tree together.
void end_supervisor(pid_t supervisor, int& lifeline, int report, pid_t& group, ProcessTable& table) {
  ::close(lifeline);
  lifeline = -1;
  // Its end closes the report pipe.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSupervisorGraceMs);
  std::optional<Report> late;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{report, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && read_report(report, group, late)) continue;
    if (ready <= 0) {
      while (kill_descendants(supervisor, table) > 0) pause_ms(1);
      ::kill(supervisor, SIGKILL);
    }
    break;
  }
  while (::waitpid(supervisor, nullptr, 0) < 0 && errno == EINTR) {
  }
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

// Above every descriptor the program may hold.
int highest_descriptor() {
  struct rlimit files {};
  return ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
             ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
             : 1 << 16;
}

// One id the same inside a user namespace as outside, as uid_map and gid_map take it.
std::string same_id(unsigned id) { return std::to_string(id) + " " + std::to_string(id) + " 1\n"; }

// The candidate's output and the supervisor's report, until the report comes, the supervisor
// ends or the time runs out.
TrialRun watch(RunFds& fds, std::chrono::steady_clock::time_point deadline, size_t max_output, pid_t& group) {
  auto left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
  };
  TrialRun run;
  auto read_output = [&] {
    char buf[1024];
    ssize_t n = ::read(fds.out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
      fds.close_one(fds.out[0]);
      return false;
    }
    if (run.output.size() < max_output) {
      run.output.append(buf, std::min(static_cast<size_t>(n), max_output - run.output.size()));
    }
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
    if (p[0].revents && !read_report(fds.report[0], group, report)) supervisor_gone = true;
  }
  // What it wrote before it ended is all there.
  while (report && fds.out[0] >= 0) {
    pollfd p{fds.out[0], POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !read_output()) break;
  }
  if (timed_out) run.end = TrialRun::End::timed_out;
  else if (!report) run.end = TrialRun::End::lost;
  else run.end = report->kind == Report::ended ? TrialRun::End::exited : TrialRun::End::not_started;
  if (report) run.value = report->value;
  return run;
}

}  // namespace

Result<TrialRun> trial_run(const std::string& path, const std::vector<std::string>& args,
                           std::chrono::milliseconds timeout, size_t max_output, Confinement confinement) {
  RunFds fds;
  if (auto s = fds.open(); !s) return Error{s.error()};
  std::vector<std::string> arg_text = {path};
  arg_text.insert(arg_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = minimal_environment();
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string uid_map = same_id(::geteuid()), gid_map = same_id(::getegid());
  std::unique_ptr<ProcessTable> table(new ProcessTable);  // left unfilled: most of it is never touched
  Launch launch{.path = path.c_str(),
                .argv = argv.data(),
                .envp = env.data(),
                .devnull = fds.devnull,
                .output = fds.out[1],
                .report = fds.report[1],
                .lifeline = fds.lifeline[0],
                .max_fd = highest_descriptor(),
                .uid_map = uid_map.c_str(),
                .gid_map = gid_map.c_str(),
                .isolated = false,
                .table = table.get()};

  pid_t supervisor = start_supervisor(launch, confinement);
  if (supervisor < 0) return err(os_error(errno));
  fds.close_one(fds.out[1]);
  fds.close_one(fds.report[1]);
  fds.close_one(fds.lifeline[0]);
  fds.close_one(fds.devnull);

  pid_t group = 0;
  TrialRun run = watch(fds, std::chrono::steady_clock::now() + timeout, max_output, group);
  // Now everything it started goes, and the supervisor with it; then, however the supervisor
  // ended, whatever is left of the run's group.
  end_supervisor(supervisor, fds.lifeline[1], fds.report[0], group, *table);
  if (!launch.isolated) end_group(group, *table);
  return run;
}

}  // namespace cantrela::updater
