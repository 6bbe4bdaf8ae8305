// Gallery listing over 1,000 pictures (one-byte files with UUID names, as imports make them, plus
// a few entries that are not pictures): the listing, the sort and the JSON text of the reply.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "images/images.hpp"
#include "stats.hpp"

using namespace cantrela;

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 500;
  char tmpl[] = "/tmp/cantrela-bench-XXXXXX";
  std::string home = ::mkdtemp(tmpl);
  ::setenv("HOME", home.c_str(), 1);
  std::string dir = home + "/.cantrela/images";
  std::filesystem::create_directories(dir);
  const char* exts[] = {"jpg", "png", "jpeg", "webp"};
  for (int i = 0; i < 1000; ++i) std::ofstream(dir + "/" + new_uuid_v4() + "." + exts[i % 4]) << "x";
  for (int i = 0; i < 20; ++i) std::ofstream(dir + "/nota" + std::to_string(i) + ".txt") << "x";

  auto once = [] {
    auto r = images::list_images_sync();
    if (!r || r->size() != 1000) {
      std::fprintf(stderr, "bench: listing failed\n");
      std::exit(1);
    }
    return images::to_json(*r).dump().size();
  };
  bench::Stats s = bench::measure(runs, [&] { once(); });
  std::printf("list_images over 1000 pictures + 20 other entries (%d runs; milliseconds)\n", runs);
  std::printf("  median %.3f, p95 %.3f, reply %zu bytes\n", s.median_ms, s.p95_ms, once());
  std::filesystem::remove_all(home);
  return 0;
}
