// A small program standing in for a new release in the updater's tests. At `--version` it
// does what its environment says:
//   CANTRELA_STUB_VERSION=v    prints "Projeção Cantrela v" (nothing when unset)
//   CANTRELA_STUB_EXIT=n       ends with status n (default 0)
//   CANTRELA_STUB_HANG=1       never ends, and neither does a child it starts
//   CANTRELA_STUB_SIGNAL=n     raises signal n
//   CANTRELA_STUB_TOUCH=path   creates that file first (proof that it ran)
// When DISPLAY is set it ends with status 3: a release check must never hand it a display.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--version") != 0) return 2;
  if (const char* d = std::getenv("DISPLAY"); d && *d) return 3;
  if (const char* t = std::getenv("CANTRELA_STUB_TOUCH")) {
    if (FILE* f = std::fopen(t, "w")) std::fclose(f);
  }
  if (const char* v = std::getenv("CANTRELA_STUB_VERSION")) std::printf("Projeção Cantrela %s\n", v);
  std::fflush(stdout);
  if (const char* h = std::getenv("CANTRELA_STUB_HANG"); h && *h == '1') {
    if (::fork() == 0) {
      for (;;) ::pause();
    }
    for (;;) ::pause();
  }
  if (const char* s = std::getenv("CANTRELA_STUB_SIGNAL")) ::raise(std::atoi(s));
  if (const char* e = std::getenv("CANTRELA_STUB_EXIT")) return std::atoi(e);
  return 0;
}
