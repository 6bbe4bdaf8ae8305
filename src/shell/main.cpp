#include "base/log.hpp"
#include "shell/run.hpp"

int main(int argc, char** argv) {
  cantrela::init_stdio();
  cantrela::run(argc, argv);
}
