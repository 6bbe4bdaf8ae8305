#pragma once

namespace cantrela {

// The whole program; returns only through the end of the process.
[[noreturn]] void run(int argc, char** argv);

}  // namespace cantrela
