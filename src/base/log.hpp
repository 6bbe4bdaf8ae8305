#pragma once
#include <string>
#include <string_view>

namespace cantrela {

// Both streams line-buffered, so tests reading the log of a running program see every line.
void init_stdio();

// One whole line (a line break is added) in one write.
void out_line(std::string_view line);
void err_line(std::string_view line);

}  // namespace cantrela
