/*
 * Writes log lines to stdout and stderr, flushing each one.
 */
#include "base/log.hpp"

#include <cstdio>
#include <string>

namespace cantrela {

void init_stdio() {
  // setvbuf has to come before any other use of the stream.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::setvbuf(stderr, nullptr, _IOLBF, 0);
}

static void write_line(std::FILE* f, std::string_view line) {
  std::string s;
  s.reserve(line.size() + 1);
  s.append(line);
  s.push_back('\n');
  // A single fwrite keeps lines from different threads from mixing.
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

void out_line(std::string_view line) { write_line(stdout, line); }
void err_line(std::string_view line) { write_line(stderr, line); }

}  // namespace cantrela
