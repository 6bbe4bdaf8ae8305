// A 64 MiB release through the shell updater's install: streamed from a local release host into
// a file beside a stand-in program, verified (prehashed minisign signature) and renamed over it.
// Prints the whole install's time, the verification's share and the peak resident memory; then
// how long a trial run takes to end the processes a release left behind at `--version`.
// CANTRELA_BENCH_QUICK=1: a 4 MiB release and 30 processes left behind, only to see that it runs.
#include <glib.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/files.hpp"
#include "support/fake_server.hpp"
#include "updater/candidate.hpp"
#include "updater/release.hpp"
#include "updater/verify.hpp"

using namespace cantrela;
using Clock = std::chrono::steady_clock;

namespace {

std::string b64(std::string_view bytes) {
  gchar* t = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string s(t);
  g_free(t);
  return s;
}

std::string raw(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A key pair in minisign's file formats: the base64 public-key file, and the base64 signature
// file (prehashed) of the data whose BLAKE2b-512 is `digest`.
std::pair<std::string, std::string> sign(const unsigned char* digest) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], id[8];
  crypto_sign_keypair(pk, sk);
  randombytes_buf(id, sizeof id);
  std::string key_file = "untrusted comment: bench key\n" + b64("Ed" + raw(id, 8) + raw(pk, sizeof pk)) + "\n";
  unsigned char sig[crypto_sign_BYTES], global[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, digest, crypto_generichash_BYTES_MAX, sk);
  std::string comment = "bench";
  std::string signed_part = raw(sig, sizeof sig) + comment;
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                       sk);
  std::string sig_file = "untrusted comment: bench\n" + b64("ED" + raw(id, 8) + raw(sig, sizeof sig)) +
                         "\ntrusted comment: " + comment + "\n" + b64(raw(global, sizeof global)) + "\n";
  return {b64(key_file), b64(sig_file)};
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const bool kQuick = [] {
  const char* q = std::getenv("CANTRELA_BENCH_QUICK");
  return q && *q && std::string_view(q) != "0";
}();

// The stand-in program reads what to do at `--version` from $HOME/version-stub.conf (its trial
// run passes it HOME and no other setting): a home of its own with those lines.
void stub_home(const std::string& home, const std::string& lines) {
  std::filesystem::create_directories(home);
  std::ofstream(home + "/version-stub.conf") << lines;
  ::setenv("HOME", home.c_str(), 1);
}

// A trial run whose candidate leaves `count` processes behind (each in a session of its own,
// every other one stopped), then answers: milliseconds from the moment they are all in place to
// the run's answer, which comes once they have all ended. Under both holds: in a process
// namespace of its own (where the system allows one) and under the supervisor alone.
int ending_figure(const std::string& dir, int count) {
  std::string home = dir + "/home-flood";
  stub_home(home, "CANTRELA_STUB_VERSION=9.9.9\nCANTRELA_STUB_FLOOD=" + std::to_string(count) + "\n");
  std::string candidate = dir + "/candidate";
  std::filesystem::copy_file(CANTRELA_VERSION_STUB, candidate);
  std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
  std::printf("trial run of a release that leaves %d processes behind (half of them stopped)\n", count);
  for (auto [confinement, name] : {std::pair{updater::Confinement::best, "namespace where allowed"},
                                   std::pair{updater::Confinement::supervisor_only, "supervisor alone"}}) {
    auto run = updater::check_version_run(candidate, "9.9.9", std::chrono::seconds(120), confinement);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (!run) {
      std::fprintf(stderr, "bench: %s\n", run.error().c_str());
      return 1;
    }
    long long flooded = 0;
    std::ifstream(home + "/version-stub.flooded") >> flooded;
    double ms = static_cast<double>(now.tv_sec * 1000000000LL + now.tv_nsec - flooded) / 1e6;
    std::printf("  %s: %.1f ms from all in place to the answer, all of them ended\n", name, ms);
  }
  return 0;
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  char tmpl[] = "/tmp/cantrela-update-bench-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  std::string artefact_path = dir + "/artefact";
  const int mib = kQuick ? 4 : 64;
  // A program for this machine that names the offered version (the install runs it), padded to
  // 64 MiB; written and hashed a mebibyte at a time, so the artefact is never whole in this process.
  auto stub = read_whole_file(CANTRELA_VERSION_STUB);
  if (!stub) return 1;
  stub_home(dir + "/home", "CANTRELA_STUB_VERSION=9.9.9\n");
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  {
    std::ofstream out(artefact_path, std::ios::binary);
    std::string chunk(1u << 20, '\0');
    for (int i = 0; i < mib; ++i) {
      randombytes_buf(chunk.data(), chunk.size());
      if (i == 0) chunk.replace(0, stub->size(), *stub);
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
      out << chunk;
    }
  }
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, digest, sizeof digest);
  auto [public_key, signature] = sign(digest);

  // The release host runs in a child process, so its memory is not counted here.
  int ports[2];
  if (::pipe(ports) != 0) return 1;
  pid_t host = ::fork();
  if (host == 0) {
    cantrela::testing::FakeServer server;
    server.on("GET", "/release/app", cantrela::testing::Reply::from_file(artefact_path));
    uint16_t port = server.port();
    if (::write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    ::pause();
    _exit(0);
  }
  uint16_t port = 0;
  if (::read(ports[0], &port, sizeof port) != sizeof port) return 1;
  std::string origin = "http://127.0.0.1:" + std::to_string(port);

  struct rusage before {};
  ::getrusage(RUSAGE_SELF, &before);

  std::string program = dir + "/projecao-cantrela";
  std::ofstream(program) << "old";
  updater::ReleaseSettings s;
  s.url_prefix = origin + "/";
  s.public_key = public_key;
  http::Client client;
  updater::Release release{"9.9.9", origin + "/release/app", signature};

  auto t = Clock::now();
  auto done = updater::install_release(client, s, release, program, {});
  double total_ms = ms_since(t);
  auto stop_host = [host] {
    ::kill(host, SIGTERM);
    ::waitpid(host, nullptr, 0);
  };
  if (!done) {
    // The host would otherwise outlive this process and hold its output open.
    stop_host();
    std::fprintf(stderr, "bench: %s\n", done.error().c_str());
    return 1;
  }
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &after);

  auto bytes = read_whole_file(program);
  t = Clock::now();
  auto verified = updater::verify_signature(*bytes, signature, public_key);
  double verify_ms = ms_since(t);
  stop_host();
  if (!verified) return 1;
  std::printf("download_and_install of a %d MiB release from 127.0.0.1\n", mib);
  std::printf("  total %.1f ms, of which verification about %.1f ms (measured alone)\n", total_ms, verify_ms);
  std::printf("  peak RSS %.1f MiB (%.1f MiB before the install)\n", after.ru_maxrss / 1024.0,
              before.ru_maxrss / 1024.0);
  int ended = ending_figure(dir, kQuick ? 30 : 300);
  std::filesystem::remove_all(dir);
  return ended;
}
