// Addresses of the outside services: https anywhere, plain http only to this machine.
#include <gtest/gtest.h>

#include "base/services.hpp"

using namespace cantrela;

TEST(ServiceAddresses, HttpsOrPlainHttpToThisMachineOnly) {
  for (const char* ok :
       {"https://api.example.org", "https://api.example.org/", "http://127.0.0.1", "http://127.0.0.1:8080",
        "http://127.0.0.1:8080/base", "http://localhost/", "http://localhost:3000"}) {
    EXPECT_TRUE(acceptable_service_url(ok)) << ok;
  }
  // The host must match as a whole. A name that merely begins with the loopback address is
  // refused, and so is one where the address stands before an "@", since that part is user
  // information and the real host follows. Empty hosts and malformed ports fail too.
  for (const char* refused :
       {"http://example.org", "https://", "ftp://127.0.0.1", "http://127.0.0.1.example.org",
        "http://localhost.example.org:80", "http://127.0.0.1:80@example.org/", "http://localhost:x@example.org",
        "http://127.0.0.1@example.org", "http://127.0.0.1:", "http://127.0.0.1:80:81", "HTTP://127.0.0.1"}) {
    EXPECT_FALSE(acceptable_service_url(refused)) << refused;
  }
}
