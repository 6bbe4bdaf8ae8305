#include "updater/process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace cantrela::updater {
namespace {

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

// The parent and the process group of the process `pid`, read from /proc; false for a process
// that has ended (a zombie included) or cannot be read.
bool living_process(long pid, pid_t& parent, pid_t& group) {
  char path[48] = "/proc/";
  char* end = put_number(path + 6, pid);
  std::memcpy(end, "/stat", 6);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // "pid (name) state ppid pgrp …": the name may hold anything, so from its last ")".
  char* p = std::strrchr(buf, ')');
  if (!p || p[1] != ' ' || p[2] == '\0' || p[3] != ' ') return false;
  if (p[2] == 'Z' || p[2] == 'X' || p[2] == 'x') return false;
  long numbers[2] = {0, 0};
  p += 4;
  for (long& number : numbers) {
    for (; *p >= '0' && *p <= '9'; ++p) number = number * 10 + (*p - '0');
    if (*p == ' ') ++p;
  }
  parent = static_cast<pid_t>(numbers[0]);
  group = static_cast<pid_t>(numbers[1]);
  return true;
}

// Every living process and its parent, as far as the table holds; how many.
int read_processes(ProcessTable& t) {
  int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  int count = 0;
  for (;;) {
    long n = ::syscall(SYS_getdents64, dir, t.entries, sizeof t.entries);
    if (n <= 0) break;
    for (long at = 0; at < n && count < ProcessTable::kMax;) {
      auto* entry = reinterpret_cast<struct dirent64*>(t.entries + at);
      at += entry->d_reclen;
      long pid = 0;
      const char* c = entry->d_name;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      if (*c != '\0' || pid <= 0) continue;
      if (living_process(pid, t.parent[count], t.group[count])) t.pid[count++] = static_cast<pid_t>(pid);
    }
  }
  ::close(dir);
  return count;
}

}  // namespace

int kill_descendants(pid_t root, ProcessTable& t) {
  const int n = read_processes(t);
  std::fill(t.taken, t.taken + n, false);
  int found = 0;
  for (int next = 0, parent = root;; parent = t.found[next++]) {
    for (int i = 0; i < n; ++i) {
      if (!t.taken[i] && t.parent[i] == parent) {
        t.taken[i] = true;
        t.found[found++] = t.pid[i];
      }
    }
    if (next == found) break;
  }
  for (int i = 0; i < found; ++i) ::kill(t.found[i], SIGKILL);
  return found;
}

bool group_alive(pid_t group, ProcessTable& t) {
  const int n = read_processes(t);
  return std::any_of(t.group, t.group + n, [&](pid_t g) { return g == group; });
}

}  // namespace cantrela::updater
