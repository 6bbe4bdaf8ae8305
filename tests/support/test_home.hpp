#pragma once
// A fresh temporary HOME for one test, restored afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace cantrela::testing {

class TempHome {
 public:
  TempHome() {
    char tmpl[] = "/tmp/cantrela-home-XXXXXX";
    path_ = ::mkdtemp(tmpl);
    if (const char* h = std::getenv("HOME")) old_ = h;
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~TempHome() {
    if (old_) ::setenv("HOME", old_->c_str(), 1);
    else ::unsetenv("HOME");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string app_dir() const { return path_ + "/.cantrela"; }
  std::string db_path() const { return app_dir() + "/chorel.db"; }

 private:
  std::string path_;
  std::optional<std::string> old_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The folder of the seed the build made, and the source tree: fixed by the build, so the tests
// find both whoever runs them, from whatever folder.
inline std::string resource_dir() { return CANTRELA_TEST_RESOURCE_DIR; }

inline std::string source_dir() { return CANTRELA_TEST_SOURCE_DIR; }

}  // namespace cantrela::testing
