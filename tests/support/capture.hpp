#pragma once
// What the code under test prints on standard output or standard error, from the making of a
// Capture to its text(). gtest allows one capture of a stream at a time and aborts the whole
// run at the next one when a capture is left open, as an ASSERT that leaves a test early would
// leave it: a Capture ends its own when it goes out of scope, so a failing test stays one
// failure among the others.
#include <gtest/gtest.h>

#include <string>

namespace cantrela::testing {

class Capture {
 public:
  enum Stream { Out, Err };
  explicit Capture(Stream stream = Out) : stream_(stream) {
    if (stream_ == Out) ::testing::internal::CaptureStdout();
    else ::testing::internal::CaptureStderr();
  }
  ~Capture() { text(); }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Ends the capture (at the first call) and returns what was printed.
  const std::string& text() {
    if (open_) {
      open_ = false;
      text_ = stream_ == Out ? ::testing::internal::GetCapturedStdout() : ::testing::internal::GetCapturedStderr();
    }
    return text_;
  }

 private:
  Stream stream_;
  bool open_ = true;
  std::string text_;
};

}  // namespace cantrela::testing
