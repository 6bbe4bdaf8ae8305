#pragma once
// Tells a person that the program could not start, before it ends.
#include <string>

namespace cantrela {

// A modal error dialog with `text` and one "Fechar" button; returns once it is closed. Needs
// an open display.
void show_start_failure(const std::string& text);

}  // namespace cantrela
