#pragma once
// The trial run: a program started without a display and with a minimal environment, its output
// read for a limited time, and everything it started ended before the answer comes, whatever it
// did (started others, left its group, ignored signals, aimed at its supervisor). What the answer
// means is the caller's business (candidate.hpp judges a downloaded program by it).
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace cantrela::updater {

// How the trial run holds what the candidate starts: in a process namespace of its own where the
// system allows one, else under a supervisor alone (which the tests also choose, to try it).
enum class Confinement { best, supervisor_only };

// How a trial run ended.
struct TrialRun {
  enum class End {
    exited,       // the candidate ended; `value` is its wait status
    not_started,  // its start failed; `value` is the system's error
    timed_out,    // the time ran out before it ended
    lost,         // the supervisor ended before it told how the candidate ended
  };
  End end = End::lost;
  int value = 0;
  // The candidate's standard output, at most the first `max_output` bytes; whole once it exited
  // (what it left running may still hold the output open: that is not waited for).
  std::string output;
};

// Runs `path` with `args` (after its own name), its standard input and error the null device, for
// at most `timeout`. When this returns, everything the run started has ended (a run that outlasts
// the time-out is killed). The error, the system's text, says the run could not be set up.
Result<TrialRun> trial_run(const std::string& path, const std::vector<std::string>& args,
                           std::chrono::milliseconds timeout, size_t max_output,
                           Confinement confinement = Confinement::best);

}  // namespace cantrela::updater
