// The audio cache through its two commands, against a local fake audio host, on real files in a
// temporary HOME.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_cache/audio_cache.hpp"
#include "support/fake_server.hpp"
#include "support/test_app.hpp"

using namespace cantrela;
using cantrela::testing::FakeServer;
using cantrela::testing::read_file;
using FakeReply = cantrela::testing::Reply;
using cantrela::testing::TempHome;
using cantrela::testing::TestApp;
using cantrela::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Bytes of every value, so a file that is not byte-equal shows.
std::string recording(size_t size) {
  std::string out(size, '\0');
  // Since 7 is odd, i * 7 steps through the 256 byte values without an early repeat, zero bytes
  // and line ends included. The i / 251 term adds one more every 251 bytes, so the pattern does
  // not simply restart every 256: byte 0 is 0, while byte 256 is (1792 + 1) & 0xff = 1. A block
  // that is lost, doubled or moved therefore changes the content and not just the length.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return out;
}

// The location goes into the header as given, so a test can pass a path relative to the host, or
// an address with another scheme.
FakeReply redirect_to(const std::string& location) {
  return FakeReply{.status = 302, .body = "moved", .headers = {{"Location", location}}};
}

class AudioCache : public ::testing::Test {
 protected:
  // The limits are set through a free function and outlive the test that lowers them. Putting the
  // defaults back here keeps a one-second stall window or a 1 MiB cap from reaching the next test
  // in the same process.
  void TearDown() override { audio_cache::set_download_limits({}); }

  std::string cache_dir() const { return home.app_dir() + "/audio_cache"; }

  // The names in audio_cache/, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    // directory_iterator throws on a missing folder, so a cache that was not created yet is
    // reported as an empty list. Temporary files are listed too, which is why an empty result also
    // proves that no partial download was left.
    if (!fs::exists(cache_dir())) return out;
    for (const auto& e : fs::directory_iterator(cache_dir())) out.push_back(e.path().filename());
    // Directory order is unspecified; sorting lets a test compare the list with a fixed vector.
    std::sort(out.begin(), out.end());
    return out;
  }

  Json download(const std::string& url) { return t.ok("download_audio", {{"audioUrl", url}}); }
  std::string download_error(const std::string& url) { return t.error("download_audio", {{"audioUrl", url}}); }
  // A miss is a successful reply whose value is JSON null, not an error, so tests compare the
  // result with nullptr.
  Json cached(const std::string& url) { return t.ok("get_cached_audio_path", {{"audioUrl", url}}); }

  // Members are built in this order and destroyed in reverse: the temporary home is in place
  // before the app is constructed and is removed after the app and the server are gone.
  TempHome home;
  TestApp t;
  FakeServer server;
};

}  // namespace

TEST(AudioCacheNames, StemAndExtension) {
  // The stem is the first 8 bytes of the address's SHA-256 in lower-case hex.
  EXPECT_EQ(audio_cache::cache_file_name("abc"), "ba7816bf8f01cfea.mp3");
  // The rows agree with plain text handling, not URL parsing: take the last non-empty piece
  // between slashes, then what follows its last dot, then cut at a question mark. So "audio?v=1.5"
  // gives "5", "audio.ogg?v=2" gives "ogg", and in "audio.ogg?dir=a/b" the last piece is "b",
  // which has no dot and falls back to mp3. A fragment is not cut.
  struct Case {
    std::string url;
    std::string extension;
  } cases[] = {
      {"https://h/x/hino.mp3", "mp3"},
      {"https://h/x/hino.MP3", "MP3"},
      {"https://h/audio.ogg?v=2", "ogg"},
      {"https://h/audio?v=1.5", "5"},
      {"https://h/audio.ogg?dir=a/b", "mp3"},
      {"https://h/audio", "mp3"},
      {"https://h/audio.", ""},
      {"https://h/x/.wav", "mp3"},  // a name that only begins with the dot has none
      {"https://h/x/hino.wav/", "wav"},
      {"https://h/x/hino.wav#t=1", "wav#t=1"},
      {"https://h/x/a.b.flac", "flac"},
      {"https://h", "mp3"},
  };
  for (const auto& c : cases) {
    std::string name = audio_cache::cache_file_name(c.url);
    ASSERT_GE(name.size(), 17u) << c.url;
    EXPECT_EQ(name.substr(16), "." + c.extension) << c.url;
    // The first character outside lower-case hex must be at index 16, which checks the length and
    // the alphabet of the stem in one step.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 16u) << c.url;
  }
  // The extension is mp3 for both, so the names can differ only through the hash: the query is
  // part of what is hashed.
  EXPECT_NE(audio_cache::cache_file_name("https://h/a.mp3?v=1"), audio_cache::cache_file_name("https://h/a.mp3?v=2"));
}

TEST_F(AudioCache, ANewAddressIsDownloadedOnceByteForByte) {
  std::string body = recording(300000);
  server.on("GET", "/audio/hino.wav", FakeReply{.body = body, .headers = {{"Content-Type", "audio/wav"}}});
  std::string url = server.url() + "/audio/hino.wav";

  // The lookup runs before any download, so the folder checked next was made by the lookup itself,
  // and it is still empty.
  EXPECT_EQ(cached(url), nullptr);
  EXPECT_TRUE(fs::is_directory(cache_dir()));
  EXPECT_TRUE(entries().empty());

  std::string expected = cache_dir() + "/" + audio_cache::cache_file_name(url);
  EXPECT_EQ(download(url), expected);
  EXPECT_EQ(read_file(expected), body);
  EXPECT_EQ(cached(url), expected);

  // The second download returns the same path from disk. The request count of 1 is what shows that
  // the host was not asked again.
  EXPECT_EQ(download(url), expected);
  EXPECT_EQ(server.requests("GET", "/audio/hino.wav").size(), 1u);
  EXPECT_EQ(entries(), std::vector<std::string>{audio_cache::cache_file_name(url)});
}

TEST_F(AudioCache, AnyEntryAtTheCachePathCountsAsCached) {
  std::string url = server.url() + "/audio/velho.mp3";
  // This creates a directory at the very path the recording would have. Both commands still report
  // it as cached, so the check is for existence, not for file type or content.
  fs::create_directories(cache_dir() + "/" + audio_cache::cache_file_name(url));
  EXPECT_EQ(cached(url), cache_dir() + "/" + audio_cache::cache_file_name(url));
  EXPECT_EQ(download(url), cache_dir() + "/" + audio_cache::cache_file_name(url));
  // No answer was registered for this address either; an empty request list shows that the
  // download stopped at the cache check.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AudioCache, FailuresLeaveNoFile) {
  server.on("GET", "/missing.wav", FakeReply{.status = 404, .body = "não há"});
  server.on("GET", "/teapot.wav", FakeReply{.status = 599});
  // The answer promises more than it sends, then the connection closes.
  server.on("GET", "/cut.wav", FakeReply{.body = recording(1000), .headers = {{"Content-Length", "50000"}}});
  server.on("GET", "/to-file", redirect_to("file:///etc/passwd"));
  // The loop registers hop0 to hop10, each pointing to the next, so reaching hop11 takes eleven
  // redirects. Ten are followed; the one sent by hop10 is refused, which is why hop11 must see no
  // request even though it would answer.
  for (int i = 0; i < 11; ++i)
    server.on("GET", "/hop" + std::to_string(i), redirect_to("/hop" + std::to_string(i + 1)));
  server.on("GET", "/hop11", FakeReply{.body = "fim"});

  // A text ending in ": " is only a prefix, because the detail after it comes from a lower layer
  // and its wording is not fixed here. The other texts are complete and compared whole.
  struct Case {
    std::string url;
    std::string error_start;
  } cases[] = {
      {server.url() + "/missing.wav", "Download retornou status 404 Not Found"},
      {server.url() + "/teapot.wav", "Download retornou status 599 <unknown status code>"},
      {server.url() + "/cut.wav", "Erro ao ler bytes do áudio: "},
      {"file:///etc/passwd", "Erro ao baixar áudio: "},
      {server.url() + "/to-file", "Erro ao baixar áudio: "},
      {server.url() + "/hop0", "Erro ao baixar áudio: "},  // eleven redirects
      {"http://127.0.0.1:1/closed.mp3", "Erro ao baixar áudio: "},
      {std::string("http://127.0.0.1:1/a\0b.mp3", 25), "Erro ao baixar áudio: "},
  };
  for (const auto& c : cases) {
    std::string e = download_error(c.url);
    EXPECT_TRUE(e.starts_with(c.error_start)) << c.url << " -> " << e;
    // For prefix rows some detail must follow the colon, so an error with an empty reason fails
    // the test.
    if (c.error_start.ends_with(": ")) EXPECT_GT(e.size(), c.error_start.size()) << e;
    else EXPECT_EQ(e, c.error_start);
    EXPECT_EQ(cached(c.url), nullptr) << c.url;
  }
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(server.requests("GET", "/hop11").size(), 0u);
  // A failure is not remembered: the next call asks again.
  server.on("GET", "/missing.wav", FakeReply{.body = "agora sim"});
  // The same address answered 404 above. Registering it again replaces that answer, and the
  // download now succeeds, so the failure left neither a file nor a record of itself.
  EXPECT_EQ(read_file(download(server.url() + "/missing.wav").get<std::string>()), "agora sim");
}

TEST_F(AudioCache, ARedirectIsFollowedWithoutTheCatalogueKey) {
  std::string body = recording(4096);
  server.on("GET", "/audio/antigo.ogg", redirect_to("/audio/novo.ogg"));
  server.on("GET", "/audio/novo.ogg", FakeReply{.body = body});
  std::string url = server.url() + "/audio/antigo.ogg";
  EXPECT_EQ(read_file(download(url).get<std::string>()), body);
  // The file is named after the address that was asked for, not the redirect's target. A later
  // lookup has only the original address, so naming by the target would make it miss.
  EXPECT_EQ(entries(), std::vector<std::string>{audio_cache::cache_file_name(url)});
  // Both hops must be in the log, otherwise the loop below could pass without looking at the
  // redirected request.
  ASSERT_EQ(server.requests().size(), 2u);
  for (const auto& r : server.requests()) {
    EXPECT_FALSE(r.header("x-api-key")) << r.path;
    EXPECT_FALSE(r.header("Authorization")) << r.path;
  }
}

TEST_F(AudioCache, AStalledBodyEndsWithinTheLowSpeedWindow) {
  // The three values are the connect timeout in seconds, the lowest accepted bytes per second, and
  // how many seconds the speed may stay below that. Here a body slower than 1 byte per second for
  // 1 second is given up.
  audio_cache::set_download_limits({.stall = http::StallLimits{5, 1, 1}});
  server.on("GET", "/stall.wav", FakeReply{.body = recording(100000), .stall_after = 2000});
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(download_error(server.url() + "/stall.wav"), audio_cache::kTooSlow);
  // The bound is deliberately wider than the one-second window, so a busy machine does not fail
  // the test while an endless wait still does.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(entries().empty());
}

TEST_F(AudioCache, TwoDownloadsAtOnceLeaveOneWholeFile) {
  std::string body = recording(60000);
  // At 200000 bytes per second the 60000 bytes take about 0.3 seconds, long enough for the two
  // calls to overlap.
  server.on("GET", "/audio/duplo.wav", FakeReply{.body = body, .bytes_per_second = 200000});
  std::string url = server.url() + "/audio/duplo.wav";
  // Commands run on the task pool: both are under way before either ends.
  auto first = std::async(std::launch::async, [&] { return t.call("download_audio", {{"audioUrl", url}}); });
  // launch::async forces a thread of its own. With the default policy the call could be deferred
  // until get(), and the two downloads would run one after the other.
  auto second = std::async(std::launch::async, [&] { return t.call("download_audio", {{"audioUrl", url}}); });
  auto a = first.get(), b = second.get();
  ASSERT_TRUE(a && a->ok && b && b->ok);
  EXPECT_EQ(a->value, b->value);
  EXPECT_EQ(read_file(a->value.get<std::string>()), body);
  // Exactly one name means that both calls ended on the same final file and that neither left its
  // temporary file behind.
  EXPECT_EQ(entries(), std::vector<std::string>{audio_cache::cache_file_name(url)});
}

TEST_F(AudioCache, FolderAndWriteFailures) {
  server.on("GET", "/a.wav", FakeReply{.body = "abc"});
  std::string url = server.url() + "/a.wav";
  // audio_cache/ is a plain file: the path is still named, the file cannot be written.
  fs::create_directories(home.app_dir());
  write_file(cache_dir(), "não é pasta");
  // A plain file in the folder's place is not reported by the folder step: the lookup simply finds
  // nothing, and the download fails later, when it saves. That is why this half expects the save
  // text and the next half the folder text.
  EXPECT_EQ(cached(url), nullptr);
  EXPECT_EQ(download_error(url), "Erro ao salvar áudio em cache: Not a directory (os error 20)");
  // The data folder's place is a plain file: the cache folder cannot be made.
  fs::remove(cache_dir());
  fs::remove_all(home.app_dir());
  // With the parent itself a plain file, creating the cache folder fails with ENOTDIR, which is
  // error 20. Both commands create the folder first, so both give the same message.
  write_file(home.app_dir(), "");
  EXPECT_EQ(download_error(url), "Erro ao criar diretório de cache de áudio: Not a directory (os error 20)");
  EXPECT_EQ(t.error("get_cached_audio_path", {{"audioUrl", url}}),
            "Erro ao criar diretório de cache de áudio: Not a directory (os error 20)");
}

TEST_F(AudioCache, ArgumentsAreDecodedByKey) {
  // One call lacks the key and the other gives it a number. Only a non-empty error is required, so
  // the decoder's wording may change.
  EXPECT_FALSE(t.error("download_audio", Json::object()).empty());
  EXPECT_FALSE(t.error("get_cached_audio_path", {{"audioUrl", 5}}).empty());
}

// ---------------------------------------------------------------- what is kept, and its bounds

TEST_F(AudioCache, OnlyAWholeRecordingIsKept) {
  // The limits lowered so the endless and trickling bodies end quickly.
  audio_cache::set_download_limits({.max_bytes = 1 << 20, .max_seconds = 3});
  // The body carries its own chunk framing: 10000000 is hexadecimal, 268435456 bytes. Only 3 MiB
  // follow, which is enough to pass the 1 MiB cap, and with no announced length the cap must act
  // on the bytes as they arrive.
  std::string endless = "10000000\r\n" + recording(3 << 20);  // a 256 MiB chunk that never ends
  server.on("GET", "/partial.wav", FakeReply{.status = 206, .body = recording(500)});
  server.on("GET", "/none.wav", FakeReply{.status = 204});
  server.on("GET", "/empty.wav", FakeReply{.body = ""});
  // The header has mixed case and a parameter, while the expected error says "text/html": the type
  // is cut at the semicolon and lower-cased before it is judged and shown.
  server.on("GET", "/portal.wav",
            FakeReply{.body = "<html>Entre na rede</html>", .headers = {{"Content-Type", "Text/HTML; charset=utf-8"}}});
  server.on("GET", "/xhtml.wav",
            FakeReply{.body = "<html xmlns=\"http://www.w3.org/1999/xhtml\">Entre</html>",
                      .headers = {{"Content-Type", "application/xhtml+xml"}}});
  server.on("GET", "/text.mp3", FakeReply{.body = recording(1000), .headers = {{"Content-Type", "text/plain"}}});
  // The announced length is 300 MiB but only 10 bytes are sent, so the size error can come only
  // from the header, before the cap is reached by real data.
  server.on("GET", "/announced.wav", FakeReply{.body = recording(10), .headers = {{"Content-Length", "314572800"}}});
  server.on("GET", "/endless.wav",
            FakeReply{.body = endless,
                      .headers = {{"Transfer-Encoding", "chunked"}},
                      .stall_after = endless.size() - 1});
  // At 2 bytes per second the 1000 bytes would need 500 seconds, far past the 3 seconds allowed
  // for the whole download.
  server.on("GET", "/trickle.wav", FakeReply{.body = recording(1000), .bytes_per_second = 2});
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"/partial.wav", "Download retornou status 206 Partial Content"},
      {"/none.wav", "Download retornou status 204 No Content"},
      {"/empty.wav", "Erro ao baixar áudio: resposta vazia"},
      {"/portal.wav", "Erro ao baixar áudio: a resposta não é um áudio (text/html)"},
      {"/xhtml.wav", "Erro ao baixar áudio: a resposta não é um áudio (application/xhtml+xml)"},
      {"/text.mp3", "Erro ao baixar áudio: a resposta não é um áudio (text/plain)"},
      {"/announced.wav", audio_cache::kTooLarge},
      {"/endless.wav", audio_cache::kTooLarge},
      {"/trickle.wav", audio_cache::kTooSlow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_error(server.url() + c.path), c.error) << c.path;
    EXPECT_EQ(cached(server.url() + c.path), nullptr) << c.path;
    EXPECT_TRUE(entries().empty()) << c.path;
  }
  // Each is asked again next time: nothing was remembered.
  EXPECT_EQ(download_error(server.url() + "/portal.wav"), cases[3].error);
  EXPECT_EQ(server.requests("GET", "/portal.wav").size(), 2u);

  // A recording's type, or none, is kept; one at the cap too.
  std::string body = recording(1 << 20);
  for (const char* type : {"audio/mpeg", "Video/MP4; codecs=mp4a", "application/octet-stream", ""}) {
    // The number grows with every request, giving each type its own address. A repeated path would
    // be answered from the cache and its type would never be looked at.
    std::string path = "/ok-" + std::to_string(server.requests().size()) + ".mp3";
    FakeReply reply{.body = body};
    if (*type) reply.headers = {{"Content-Type", type}};
    server.on("GET", path, reply);
    EXPECT_EQ(read_file(download(server.url() + path).get<std::string>()), body) << type;
  }
}

TEST_F(AudioCache, TheRecordingAboutToPlayGoesAheadOfSlowOnes) {
  // The floor's window shortened, so that the trickling hosts end within the test.
  audio_cache::set_download_limits(
      {.stall = http::StallLimits{.connect_timeout_s = 5, .low_speed_bytes = 16 * 1024, .low_speed_time_s = 3}});
  const std::vector<std::string> slow = {"/lento-0.mp3", "/lento-1.mp3", "/lento-2.mp3", "/lento-3.mp3"};
  for (const auto& path : slow) {
    server.on("GET", path,
              FakeReply{.body = recording(400000),
                        .headers = {{"Content-Type", "audio/mpeg"}},
                        .bytes_per_second = 4000});
  }
  const std::string fast = recording(300000);
  server.on("GET", "/agora.mp3", FakeReply{.body = fast, .headers = {{"Content-Type", "audio/mpeg"}}});

  std::mutex m;
  std::vector<std::string> finished;
  auto ask = [&](const std::string& path, bool playing) {
    // path and playing are copied because the thread goes on after ask has returned. The rest is
    // captured by reference and must outlive the futures.
    return std::async(std::launch::async, [&, path, playing] {
      Json args = {{"audioUrl", server.url() + path}};
      // The key is added only for the recording about to play; the other calls leave it out, so
      // they also cover a request without it.
      if (playing) args["playing"] = true;
      auto r = t.call("download_audio", args);
      std::lock_guard<std::mutex> lock(m);
      finished.push_back(path);
      return r;
    });
  };
  // The service list's four, ahead of time: every slot of the queue taken by a trickle.
  std::vector<std::future<std::optional<Reply>>> ahead;
  for (const auto& path : slow) ahead.push_back(ask(path, false));
  // Waiting until the host has seen this many requests proves that the slots are really taken.
  // Without it the fast download could start first and the test would pass without any
  // competition.
  ASSERT_TRUE(server.wait_for_requests(audio_cache::kParallelDownloads, std::chrono::seconds(30)));
  // Then the operator plays a recording: kept before any trickle has ended.
  auto played = ask("/agora.mp3", true).get();
  ASSERT_TRUE(played && played->ok) << (played ? played->error : "no reply");
  EXPECT_EQ(read_file(played->value.get<std::string>()), fast);
  for (auto& a : ahead) {
    auto r = a.get();
    ASSERT_TRUE(r);
    // Ended by the floor, each with the same text however libcurl words it.
    EXPECT_EQ(r->error, audio_cache::kTooSlow);
  }
  // No lock is needed here: every future has been collected, so no thread can still be adding to
  // the list.
  EXPECT_EQ(finished.front(), "/agora.mp3");
  EXPECT_EQ(entries(), std::vector<std::string>{audio_cache::cache_file_name(server.url() + "/agora.mp3")});
}

TEST_F(AudioCache, UnfinishedDownloadsAreClearedAtStart) {
  // A download killed in the middle: its process ends, its temporary file stays.
  server.on("GET", "/slow.mp3", FakeReply{.body = recording(200000), .bytes_per_second = 20000});
  std::string url = server.url() + "/slow.mp3";
  std::string args = Json{{"audioUrl", url}}.dump();
  std::string home_env = "HOME=" + home.path();
  std::string resources_env = "CANTRELA_RESOURCE_DIR=" + cantrela::testing::resource_dir();
  // The spawn call takes arrays of mutable char pointers ending in a null pointer. They point into
  // the strings above, which must stay alive and unchanged until the call returns.
  std::vector<char*> argv = {const_cast<char*>(CANTRELA_INVOKE), const_cast<char*>("download_audio"), args.data(),
                             nullptr};
  // This list replaces the whole environment, so the child sees just these two variables and works
  // in the same temporary home as the test.
  std::vector<char*> envp = {home_env.data(), resources_env.data(), nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for waitpid below. Waiting there guarantees that
  // the process has ended, and can write nothing more, before the folder is listed.
  ASSERT_TRUE(g_spawn_async(nullptr, argv.data(), envp.data(),
                            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                     G_SPAWN_STDERR_TO_DEV_NULL),
                            nullptr, nullptr, &pid, &error))
      << error->message;
  auto part_files = [&] {
    std::vector<std::string> parts;
    for (const auto& name : entries())
      if (name.find(".part-") != std::string::npos) parts.push_back(name);
    return parts;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // An empty temporary file is not enough: the loop waits for the first bytes on disk, so the kill
  // falls in the middle of the body. At 20000 bytes per second the transfer lasts about 10
  // seconds, which leaves time for that.
  while (part_files().empty() || fs::file_size(cache_dir() + "/" + part_files()[0]) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no temporary file appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  g_spawn_close_pid(pid);
  auto left = part_files();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(cached(url), nullptr);

  // The next start clears it once it is old enough that no download can still be writing it;
  // a fresh one (a download of a program still running) stays.
  write_file(cache_dir() + "/" + audio_cache::cache_file_name(url + "?b") + ".part-fresh", "x");
  // Both temporary files are recent at this point, including the one whose process was killed, so
  // age alone decides and nothing is removed.
  EXPECT_EQ(audio_cache::remove_stale_parts(), 0u);
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // Moving the modification time back two hours stands in for waiting. Only this file is aged, so
  // the next call must remove one and leave the fresh one.
  fs::last_write_time(cache_dir() + "/" + left[0], old);
  EXPECT_EQ(audio_cache::remove_stale_parts(), 1u);
  EXPECT_EQ(part_files(), std::vector<std::string>{audio_cache::cache_file_name(url + "?b") + ".part-fresh"});
}

TEST(AudioQueue, DownloadsWaitTheirTurnAndNeverHoldTheSharedWorkers) {
  TempHome home;
  FakeServer server;
  // A shared pool of two workers: six downloads would hold both if they ran there.
  HeadlessHost host;
  TaskPool pool(2);
  App app(host, pool);
  Dispatcher dispatcher(app);
  std::mutex m;
  std::condition_variable changed;
  std::vector<std::chrono::steady_clock::time_point> replied;
  std::vector<Reply> replies;
  constexpr int kDownloads = 6;
  for (int i = 0; i < kDownloads; ++i) {
    std::string path = "/fila/" + std::to_string(i) + ".wav";
    // 3000 bytes at 3000 per second keep each download busy for about a second, so the later ones
    // have to queue and the lookup has running downloads to overtake.
    server.on("GET", path, FakeReply{.body = recording(3000), .bytes_per_second = 3000});
    ASSERT_TRUE(dispatcher.handle("download_audio", {{"audioUrl", server.url() + path}}, [&](Reply r) {
      // Replies arrive on other threads, so the lists are changed under the mutex. The time is
      // taken here, at the reply, to mark the end of that download in the count below.
      std::lock_guard<std::mutex> lock(m);
      replied.push_back(std::chrono::steady_clock::now());
      replies.push_back(std::move(r));
      changed.notify_all();
    }));
  }
  ASSERT_TRUE(server.wait_for_requests(audio_cache::kParallelDownloads, std::chrono::seconds(30)));

  // A lookup answers while the downloads run: it waits for none of them.
  std::promise<Reply> lookup;
  // The address is that of the last download queued. Null is the right answer while its file is
  // not yet in place; a lookup that waited for the queue would find a path instead.
  ASSERT_TRUE(dispatcher.handle("get_cached_audio_path", {{"audioUrl", server.url() + "/fila/5.wav"}},
                                [&](Reply r) { lookup.set_value(std::move(r)); }));
  auto answer = lookup.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(answer.get().value, nullptr);
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_LT(replies.size(), static_cast<size_t>(kDownloads)) << "the lookup came after every download";
  }

  std::unique_lock<std::mutex> lock(m);
  // The predicate is checked under the lock before each wait, so replies that came earlier are
  // counted and a spurious wake-up does no harm.
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return replies.size() == kDownloads; }));
  for (const auto& r : replies) EXPECT_TRUE(r.ok) << r.error;
  // Never more than three under way: each request reaches the host only once an earlier
  // download has answered.
  std::vector<std::pair<std::chrono::steady_clock::time_point, int>> events;
  for (const auto& r : server.requests()) events.push_back({r.received_at, +1});
  for (auto t : replied) events.push_back({t, -1});
  // Pairs sort by time and then by step, so at equal times the -1 comes before the +1, and a
  // download starting at the instant another ends is not counted as overlapping.
  std::sort(events.begin(), events.end());
  int running = 0, most = 0;
  // The running sum is the number under way after each event: three arrivals give 3, a reply
  // brings it to 2, the next arrival back to 3. Requiring equality shows that the limit is kept
  // and also fully used.
  for (auto& [at, step] : events) most = std::max(most, running += step);
  EXPECT_EQ(most, static_cast<int>(audio_cache::kParallelDownloads));
}
