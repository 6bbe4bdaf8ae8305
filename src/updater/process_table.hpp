#pragma once
// The system's processes as /proc shows them, read to end what a trial run started: the
// descendants of one process, or what is left of a process group. Read after a fork in a program
// with many threads, so nothing here allocates or takes a lock: it makes system calls only, into
// a table its caller allocated before.
#include <sys/types.h>

namespace cantrela::updater {

// Every living process's parent and group, as last read, and the descendants of one of them.
// Each process that reads fills a copy of its own.
struct ProcessTable {
  static constexpr int kMax = 1 << 16;
  pid_t pid[kMax];
  pid_t parent[kMax];
  pid_t group[kMax];
  bool taken[kMax];
  pid_t found[kMax];
  char entries[8192];
};

// Kills every living descendant of `root` (as this process's /proc numbers them); how many there
// were.
int kill_descendants(pid_t root, ProcessTable& table);

// Whether a living process (a zombie is none) is in the process group `group`.
bool group_alive(pid_t group, ProcessTable& table);

}  // namespace cantrela::updater
