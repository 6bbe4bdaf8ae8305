#include "updater/candidate.hpp"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "base/build_info.hpp"
#include "base/text.hpp"
#include "updater/download.hpp"

extern char** environ;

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

// The environment less what would let a program open windows on the operator's screen.
std::vector<char*> environment_without_display() {
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")) continue;
    env.push_back(*e);
  }
  env.push_back(nullptr);
  return env;
}

std::string failed_start(const std::string& why) { return "Arquivo baixado não iniciou: " + why; }

// Ends the run and everything it started (its own process group), and reaps it.
void kill_run(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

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
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return err(failed_start(os_error(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A process group of its own, so a time-out ends whatever it started too; default signals.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string arg0 = path, arg1 = "--version";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  std::vector<char*> env = environment_without_display();
  pid_t pid = -1;
  int rc = 0;
  // A file just closed for writing may be busy for a moment while another thread's child
  // still holds it between its fork and its exec.
  for (int attempt = 0; attempt < 20; ++attempt) {
    rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, env.data());
    if (rc != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return err(failed_start(os_error(rc)));
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
  };
  std::string output;
  bool timed_out = false;
  for (;;) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, left_ms());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = true;
      break;
    }
    char buf[1024];
    ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output.size() < kMaxOutput) output.append(buf, std::min(static_cast<size_t>(n), kMaxOutput - output.size()));
  }
  ::close(pipe_fds[0]);

  // Its end is seen without reaping it, so its process group cannot be another's yet.
  while (!timed_out) {
    siginfo_t info{};
    int done = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (done == 0 && info.si_pid == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (left_ms() == 0) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int status = 0;
  // Whatever it left running in its group goes with it.
  ::kill(-pid, SIGKILL);
  if (timed_out) {
    kill_run(pid);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return err(failed_start("--version não respondeu em " + std::to_string(seconds) + " s"));
  }
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return err(failed_start(os_error(errno)));
  }
  if (WIFSIGNALED(status)) return err(failed_start("--version terminou pelo sinal " + std::to_string(WTERMSIG(status))));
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
