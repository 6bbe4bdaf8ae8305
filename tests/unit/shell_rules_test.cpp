// The shell's rules that need no display: which files pages may read, byte ranges, which
// addresses the opener takes, the bridge's checks, and the single-instance channel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "base/files.hpp"
#include "shell/common/bridge.hpp"
#include "shell/common/local_files.hpp"
#include "shell/common/single_instance.hpp"
#include "support/test_app.hpp"
#include "support/test_home.hpp"

using namespace cantrela;
using cantrela::testing::TempHome;
using cantrela::testing::TestApp;
namespace fs = std::filesystem;

namespace {

// A HOME with a data folder holding a file, a folder, a symlink out and one in, and a file
// outside; $XDG_DATA_HOME/cantrela with one more file.
struct DataFolders {
  // Declared first because data is derived from it, and the constructor and the local folder
  // depend on it too.
  TempHome home;
  std::string data = home.app_dir();
  std::string local;
  PathVariables vars;
  // Stays empty when the variable was not set at all, so the destructor can tell "restore the old
  // value" from "unset it again".
  std::optional<std::string> old_xdg;

  DataFolders() {
    if (const char* x = std::getenv("XDG_DATA_HOME")) old_xdg = x;
    ::setenv("XDG_DATA_HOME", (home.path() + "/share").c_str(), 1);
    local = home.path() + "/share/cantrela";
    fs::create_directories(data + "/images");
    fs::create_directories(local);
    cantrela::testing::write_file(data + "/images/a.txt", "0123456789abcdefghij");
    cantrela::testing::write_file(data + "/images/.hidden", "h");
    cantrela::testing::write_file(local + "/b.txt", "local");
    cantrela::testing::write_file(home.path() + "/.bashrc", "secret");
    // Two links with opposite outcomes: "out" sits in the data folder but resolves to a file
    // outside it, while "in" resolves to a.txt inside. Access must therefore be decided on the
    // resolved path, not on the link's name.
    fs::create_symlink(home.path() + "/.bashrc", data + "/out");
    fs::create_symlink(data + "/images/a.txt", data + "/in");
    // Read only after XDG_DATA_HOME has been changed, otherwise the patterns would be expanded
    // with the folder of whoever runs the tests.
    vars = PathVariables::from_environment();
  }
  ~DataFolders() {
    if (old_xdg) ::setenv("XDG_DATA_HOME", old_xdg->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  // Builds the request path: a slash, then the whole absolute path with each byte that is not a
  // letter or digit percent-encoded. "/a.txt" becomes "/%2Fa%2Etxt".
  std::string url(const std::string& path) const {
    std::string out = "/";
    // The unsigned type matters: a negative char would be undefined for isalnum and would print
    // more than two hex digits, while buf has room for just "%XX" and its terminator.
    for (unsigned char c : path) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
    }
    return out;
  }
};

const std::vector<std::string> kScope = {"$HOME/.cantrela/**", "$LOCALDATA/cantrela/**"};

}  // namespace

TEST(Ranges, Header) {
  struct Case {
    const char* header;
    uint64_t total;
    ByteRange::Kind kind;
    // The end is inclusive. For a file of 20 bytes, "bytes=-5" starts at 20 - 5 = 15 and ends at
    // 19, a suffix longer than the file covers all of it, and an end past the file is brought back
    // to 19.
    uint64_t start, end;
  } cases[] = {
      {"bytes=0-9", 20, ByteRange::Satisfiable, 0, 9},
      {"bytes=5-", 20, ByteRange::Satisfiable, 5, 19},
      {"bytes=-5", 20, ByteRange::Satisfiable, 15, 19},
      {"bytes=-50", 20, ByteRange::Satisfiable, 0, 19},
      {"bytes=10-100", 20, ByteRange::Satisfiable, 10, 19},
      {"Bytes=1-2 ", 20, ByteRange::Satisfiable, 1, 2},
      {"bytes = 1-2", 20, ByteRange::None, 0, 0},
      {"bytes=20-", 20, ByteRange::Unsatisfiable, 0, 0},
      {"bytes=-0", 20, ByteRange::Unsatisfiable, 0, 0},
      {"bytes=0-0", 0, ByteRange::Unsatisfiable, 0, 0},
      {"bytes=9-3", 20, ByteRange::None, 0, 0},
      {"bytes=0-1,5-6", 20, ByteRange::None, 0, 0},
      {"items=0-1", 20, ByteRange::None, 0, 0},
      {"bytes=a-b", 20, ByteRange::None, 0, 0},
      {"bytes=-", 20, ByteRange::None, 0, 0},
  };
  for (const auto& c : cases) {
    // Two kinds of refusal are kept apart. None is for headers that are malformed, use another
    // unit, run backwards or list several ranges; Unsatisfiable is for a well-formed range that
    // covers no existing byte, such as a start of 20 in 20 bytes.
    ByteRange r = parse_range(c.header, c.total);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    if (c.kind == ByteRange::Satisfiable) {
      EXPECT_EQ(r.start, c.start) << c.header;
      EXPECT_EQ(r.end, c.end) << c.header;
    }
  }
}

TEST(AssetScheme, AnswersOnlyRegularFilesInsideTheDataFolders) {
  DataFolders d;
  // A path outside the scope gives 403 whether or not the file exists, while 404 is kept for a
  // missing file inside it. The folder and the dot file also get 403: the ** of the scope does not
  // cover a name that begins with a dot.
  struct Case {
    std::string path;
    std::optional<std::string> range;
    int status;
    // The defaults serve the refused rows, whose start and length are not compared.
    uint64_t start = 0, length = 0;
  } cases[] = {
      {d.data + "/images/a.txt", std::nullopt, 200, 0, 20},
      {d.data + "/images/a.txt", "bytes=0-9", 206, 0, 10},
      {d.data + "/images/a.txt", "bytes=15-", 206, 15, 5},
      {d.data + "/images/a.txt", "bytes=30-", 416},
      {d.data + "/in", std::nullopt, 200, 0, 20},
      {d.local + "/b.txt", std::nullopt, 200, 0, 5},
      {d.data + "/out", std::nullopt, 403},
      {d.home.path() + "/.bashrc", std::nullopt, 403},
      {d.data + "/../.bashrc", std::nullopt, 403},
      {d.data + "/images", std::nullopt, 403},
      {d.data + "/images/.hidden", std::nullopt, 403},
      {d.data + "/images/none.png", std::nullopt, 404},
      {"images/a.txt", std::nullopt, 403},
  };
  for (const auto& c : cases) {
    AssetPlan p = plan_asset("GET", d.url(c.path), c.range, kScope, d.vars);
    EXPECT_EQ(p.status, c.status) << c.path << " " << c.range.value_or("");
    if (p.status == 200 || p.status == 206) {
      EXPECT_EQ(p.start, c.start) << c.path;
      EXPECT_EQ(p.length, c.length) << c.path;
      // The total is the size of the whole file even when only a range is answered, since a 206
      // reply has to state both.
      EXPECT_EQ(p.total, fs::file_size(p.real_path));
    }
  }
  // The same file is served to GET, so the 405 comes from the method alone.
  EXPECT_EQ(plan_asset("POST", d.url(d.data + "/images/a.txt"), std::nullopt, kScope, d.vars).status, 405);
  EXPECT_EQ(plan_asset("GET", d.url(d.data + "/images/a.txt"), std::nullopt, kScope, d.vars).mime, "text/plain");
}

TEST(AssetScheme, ServesTheFileItCheckedEvenWhenThePathIsSwappedAfterwards) {
  DataFolders d;
  AssetPlan p = plan_asset("GET", d.url(d.data + "/images/a.txt"), std::nullopt, kScope, d.vars);
  ASSERT_EQ(p.status, 200);
  // The plan carries an open descriptor, not just a path. Whoever sends the body reads from it, so
  // the file that was checked is also the file that is sent.
  ASSERT_GE(p.file.get(), 0);
  // The checked name now leads outside the data folders.
  fs::remove(d.data + "/images/a.txt");
  fs::create_symlink(d.home.path() + "/.bashrc", d.data + "/images/a.txt");
  char buf[64] = {};
  // The descriptor still refers to the original file although its name was removed and now links
  // elsewhere. The buffer is larger than the 20 bytes expected, so longer content would show as a
  // difference.
  ssize_t n = ::pread(p.file.get(), buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "0123456789abcdefghij");
  // A FIFO named like a recording is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((d.data + "/images/x.wav").c_str(), 0600), 0);
  AssetPlan fifo = plan_asset("GET", d.url(d.data + "/images/x.wav"), std::nullopt, kScope, d.vars);
  EXPECT_EQ(fifo.status, 403);
  // A refused plan holds no descriptor, so there is nothing the caller could read by mistake.
  EXPECT_LT(fifo.file.get(), 0);
}

TEST(AssetScheme, NeverServesThroughAFolderSwappedForALink) {
  // While a picture is asked for again and again (through the asset scheme and read_file), images/
  // and a link to a folder outside trade places: what is served is the data folder's file or
  // nothing, however the two interleave.
  DataFolders d;
  const std::string theirs = d.home.path() + "/deles";
  fs::create_directories(theirs);
  cantrela::testing::write_file(theirs + "/a.txt", "theirs");
  // The link starts out under a second name beside images/, in the same folder, so the two names
  // can be exchanged by a single rename.
  fs::create_directory_symlink(theirs, d.data + "/images.troca");
  Scope scope;
  for (const auto& p : kScope) scope.allow.push_back(Json{{"path", p}});
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // RENAME_EXCHANGE swaps both names in one atomic step, so images exists at every moment,
    // either as the real folder or as the link. Each round undoes the one before.
    while (!stop) {
      ::renameat2(AT_FDCWD, (d.data + "/images").c_str(), AT_FDCWD, (d.data + "/images.troca").c_str(),
                  RENAME_EXCHANGE);
    }
  });
  const std::string ours = "0123456789abcdefghij";
  int served = 0, outside = 0, read = 0, read_outside = 0;
  for (int i = 0; i < 5000; ++i) {
    AssetPlan p = plan_asset("GET", d.url(d.data + "/images/a.txt"), std::nullopt, kScope, d.vars);
    // A refusal is an acceptable answer here, since the link may be in place at that moment. Only
    // what was served is compared with the expected bytes.
    if (p.status == 200) {
      ++served;
      char buf[64] = {};
      ssize_t n = ::pread(p.file.get(), buf, sizeof buf, 0);
      // The comparison yields 0 or 1, so this counts the answers whose bytes differ. A failed read
      // gives an empty string and counts as a difference too.
      outside += std::string(buf, n > 0 ? static_cast<size_t>(n) : 0) != ours;
    }
    if (auto bytes = read_scoped_file(d.data + "/images/a.txt", {&scope}, d.vars)) {
      ++read;
      read_outside += *bytes != ours;
    }
  }
  // The thread has to be stopped and joined before the checks and before the folders go away: it
  // uses d and stop by reference, and destroying a thread that is still joinable ends the program.
  stop = true;
  swapper.join();
  std::printf("[figures] asset: %d of 5000 served, %d from outside; read_file: %d read, %d from outside\n", served,
              outside, read, read_outside);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(read_outside, 0);
  // Without these two checks the test would also pass if every request had been refused.
  EXPECT_GT(served, 0);
  EXPECT_GT(read, 0);
}

TEST(AssetScheme, OpenEndedRangesAreAnsweredInChunks) {
  DataFolders d;
  // 100 bytes more than the cap, so an answer that ran to the end of the file would have a visibly
  // different length.
  std::string big(kOpenRangeCap + 100, 'x');
  cantrela::testing::write_file(d.data + "/big.bin", big);
  AssetPlan p = plan_asset("GET", d.url(d.data + "/big.bin"), "bytes=0-", kScope, d.vars);
  EXPECT_EQ(p.status, 206);
  EXPECT_EQ(p.length, kOpenRangeCap);
  AssetPlan explicit_range =
      plan_asset("GET", d.url(d.data + "/big.bin"), "bytes=50-" + std::to_string(big.size() - 1), kScope, d.vars);
  // A range with a stated end is not capped. It runs from 50 to size - 1 inclusive, which is size
  // - 50 bytes, or 50 more than the cap.
  EXPECT_EQ(explicit_range.length, big.size() - 50);
}

TEST(ReadFile, ScopedToTheDataFolders) {
  DataFolders d;
  Scope scope;
  for (const auto& p : kScope) scope.allow.push_back(Json{{"path", p}});
  auto read = [&](const std::string& path) { return read_scoped_file(path, {&scope}, d.vars); };
  EXPECT_EQ(*read(d.data + "/images/a.txt"), "0123456789abcdefghij");
  EXPECT_EQ(*read(d.data + "/in"), "0123456789abcdefghij");
  EXPECT_EQ(*read(d.local + "/b.txt"), "local");
  // The link out, the path with "..", the folder and the relative path all get the same text,
  // which quotes the path as it was asked for and does not say where it leads.
  for (const std::string& refused : {d.home.path() + "/.bashrc", d.data + "/out", d.data + "/images/../../.bashrc",
                                     d.data + "/images", std::string("relative/a.txt")}) {
    auto r = read(refused);
    ASSERT_FALSE(r.ok()) << refused;
    EXPECT_EQ(r.error(), "Caminho não permitido: " + refused);
  }
  // A missing file in a permitted place gets a different message, so a page can tell "not there"
  // from "not allowed".
  EXPECT_EQ(read(d.data + "/none").error().rfind("Não foi possível ler ", 0), 0u);

  // A deny entry wins over an allow entry; an unknown variable matches nothing.
  Scope deny;
  // The denial stands in a second scope, apart from the one that allows the file, and still wins:
  // denials count across all the scopes passed.
  deny.deny.push_back(Json{{"path", "$HOME/.cantrela/images/*"}});
  EXPECT_FALSE(read_scoped_file(d.data + "/images/a.txt", {&scope, &deny}, d.vars).ok());
  Scope unknown;
  unknown.allow.push_back(Json{{"path", "$DESKTOP/**"}});
  EXPECT_FALSE(read_scoped_file(d.data + "/images/a.txt", {&unknown}, d.vars).ok());
}

// The pages read pictures, which the program keeps within 20 MiB: a larger file is refused with
// a plain reason before anything of it is read.
TEST(ReadFile, AFileAboveTheCapIsRefused) {
  DataFolders d;
  Scope scope;
  for (const auto& p : kScope) scope.allow.push_back(Json{{"path", p}});
  std::string exact = d.data + "/images/exata.png", over = d.data + "/images/maior.png";
  // The two sizes on either side of the limit: a file of exactly kReadFileCap bytes is read whole,
  // and one more byte is enough for a refusal.
  for (auto [path, size] : {std::pair{exact, kReadFileCap}, std::pair{over, kReadFileCap + 1}}) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Stretching an empty file sets its size without writing the content, so the test need not
    // produce two files of that size byte by byte.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  auto read = read_scoped_file(exact, {&scope}, d.vars);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->size(), kReadFileCap);
  auto refused = read_scoped_file(over, {&scope}, d.vars);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Não foi possível ler \"" + over + "\": arquivo maior que o limite de 20MB");
}

TEST(ReadFile, AFifoIsRefusedWithoutWaitingForAWriter) {
  DataFolders d;
  std::string fifo = d.data + "/images/pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Scope scope;
  for (const auto& p : kScope) scope.allow.push_back(Json{{"path", p}});
  // Opening a FIFO for reading normally blocks until a writer appears. The call runs on another
  // thread so that such a wait shows up as a failure after two seconds instead of hanging the
  // test.
  auto reading = std::async(std::launch::async, [&] { return read_scoped_file(fifo, {&scope}, d.vars); });
  if (reading.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    // Let the stuck reader go before failing.
    int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
    // A future from std::async waits in its destructor, so returning while the reader is still
    // blocked would hang. Opening the write end above lets the reader's open complete, and closing
    // it gives the reader end of file.
    reading.wait();
    FAIL() << "read_file waited for a writer";
  }
  auto r = reading.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Caminho não permitido: " + fifo);
}

TEST(ReadFile, PatternsMatchWholeComponents) {
  DataFolders d;
  // A sibling whose name merely begins with ".cantrela". A plain comparison of leading text would
  // let it in.
  fs::create_directories(d.home.path() + "/.cantrela-other");
  cantrela::testing::write_file(d.home.path() + "/.cantrela-other/x", "x");
  // Patterns are matched against resolved paths, so each path goes through canonical_path first.
  // The result is dereferenced unchecked because the files used here all exist.
  auto real = [&](const std::string& p) { return *canonical_path(p); };
  EXPECT_FALSE(path_matches(d.home.path() + "/.cantrela/**", real(d.home.path() + "/.cantrela-other/x")));
  EXPECT_TRUE(path_matches(d.home.path() + "/.cantrela/*/a.txt", real(d.data + "/images/a.txt")));
  EXPECT_FALSE(path_matches(d.home.path() + "/.cantrela/*", real(d.data + "/images/a.txt")));
  EXPECT_TRUE(path_matches(d.home.path() + "/.cantrela/images/a.t?t", real(d.data + "/images/a.txt")));
  // A name beginning with a dot does match when the pattern spells the dot out.
  EXPECT_TRUE(path_matches(d.home.path() + "/.cantrela/images/.hidden", real(d.data + "/images/.hidden")));
}

TEST(Opener, OnlyWebMailAndPhoneAddressesOfTheScope) {
  Scope scope;
  for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"}) scope.allow.push_back(Json{{"url", u}});
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://cantrela.app/louvores/12", true},
      {"http://127.0.0.1:8080/x", true},
      {"mailto:contato@cantrela.app", true},
      {"tel:+5511999999999", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://x", false},
      {"https://", false},
      {"https://a b", false},
      {"HTTPS://cantrela.app", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_allowed(c.url, {&scope}), c.ok) << c.url;
  Scope deny;
  // As with files, a denial in one scope beats the general permission for https in another, and an
  // empty list of scopes permits nothing.
  deny.deny.push_back(Json{{"url", "https://evil.example/*"}});
  EXPECT_FALSE(url_allowed("https://evil.example/x", {&scope, &deny}));
  EXPECT_FALSE(url_allowed("https://cantrela.app", {}));
}

namespace {

// Stands in for the real plugins: it keeps each request and answers success at once. The reply
// "plugin ran" thus proves that a call got past the access check.
struct RecordingPlugins : PluginHandler {
  std::vector<PluginRequest> calls;
  void call(PluginRequest r, ReplyFn reply) override {
    calls.push_back(r);
    reply(Reply::success("plugin ran"));
  }
};

struct BridgeRun {
  TempHome home;
  TestApp t;
  AclAuthority acl = build_acl_authority();
  RecordingPlugins plugins;
  // Declared last because it is built from the dispatcher, the access table and the plugin handler
  // above it.
  Bridge bridge{t.dispatcher, acl.table, plugins};

  // The reply, or nothing when the message was ignored.
  std::optional<Reply> send(const std::string& uri, const std::string& label, const Json& message) {
    std::optional<Reply> got;
    bool accepted = bridge.on_message(uri, label, message, [&](Reply r) { got = std::move(r); });
    // The bridge's rule in both directions: a message that was accepted has been answered by the
    // time on_message returns, and an ignored one gets no reply.
    EXPECT_EQ(accepted, got.has_value());
    return got;
  }
};

}  // namespace

TEST(Bridge, MessagesFromOtherPagesRunNothingAndGetNoAnswer) {
  BridgeRun b;
  // Some of these are near misses: a host that only begins with "localhost", the right scheme with
  // another host, and an empty address.
  for (const char* uri : {"http://127.0.0.1:8080/index.html", "https://cantrela.app/", "app://localhost.evil/x",
                          "app://other/index.html", "about:blank", "file:///tmp/x.html", ""}) {
    std::optional<Reply> got;
    bool accepted =
        b.bridge.on_message(uri, "main", Json{{"cmd", "save_setting"}, {"args", {{"key", "k"}, {"value", "v"}}}},
                            [&](Reply r) { got = std::move(r); });
    EXPECT_FALSE(accepted) << uri;
    EXPECT_FALSE(got) << uri;
    accepted = b.bridge.on_message(uri, "main", Json{{"cmd", "plugin:window|show"}, {"args", Json::object()}},
                                   [&](Reply r) { got = std::move(r); });
    EXPECT_FALSE(accepted) << uri;
  }
  EXPECT_TRUE(b.plugins.calls.empty());
  // Reads the settings through the dispatcher, past the bridge. They are still empty, so
  // save_setting did not run behind the missing answer.
  EXPECT_EQ(b.t.ok("init_database")["settings"], Json::object());
}

TEST(Bridge, RoutesTheProgramsPagesCalls) {
  BridgeRun b;
  const std::string page = "app://localhost/index.html";
  auto r = b.send(page, "main", Json{{"cmd", "save_setting"}, {"args", {{"key", "theme"}, {"value", "dark"}}}});
  ASSERT_TRUE(r && r->ok) << (r ? r->error : "");
  EXPECT_EQ(b.t.ok("init_database")["settings"]["theme"], "dark");

  r = b.send(page, "main", Json{{"cmd", "get_build_timestamp"}});  // args may be left out
  EXPECT_TRUE(r && r->ok);
  r = b.send(page, "projection", Json{{"cmd", "nope"}, {"args", Json::object()}});
  EXPECT_EQ(r->error, "Command nope not found");
  // The main window is known, but this operation is not granted to it. Below, an ordinary
  // operation is refused because the window "other" has no grant. Both are stopped before the
  // plugin handler sees them.
  r = b.send(page, "main", Json{{"cmd", "plugin:window|set_always_on_bottom"}, {"args", Json::object()}});
  EXPECT_EQ(r->error, "Command plugin:window|set_always_on_bottom not allowed by ACL");
  r = b.send(page, "other", Json{{"cmd", "plugin:window|show"}, {"args", Json::object()}});
  EXPECT_EQ(r->error, "Command plugin:window|show not allowed by ACL");
  r = b.send(page, "other", Json{{"cmd", "get_build_timestamp"}, {"args", Json::object()}});
  EXPECT_TRUE(r->ok);  // the program's own commands are open to every window
  r = b.send(page, "main", Json{{"args", Json::object()}});
  EXPECT_FALSE(r->ok);
  r = b.send(page, "main", Json{{"cmd", "init_database"}, {"args", Json::array()}});
  EXPECT_FALSE(r->ok);
  // None of the refused plugin calls reached the handler, which also makes the count of one below
  // belong to the next call alone.
  EXPECT_TRUE(b.plugins.calls.empty());

  // The name is split at the colon and the bar into plugin "fs" and operation "read_file", and the
  // label of the calling window travels with the request.
  r = b.send(page, "projection", Json{{"cmd", "plugin:fs|read_file"}, {"args", {{"path", "/x"}}}});
  EXPECT_EQ(r->value, "plugin ran");
  ASSERT_EQ(b.plugins.calls.size(), 1u);
  const PluginRequest& call = b.plugins.calls[0];
  EXPECT_EQ(call.plugin, "fs");
  EXPECT_EQ(call.op, "read_file");
  EXPECT_EQ(call.window_label, "projection");
  EXPECT_EQ(call.args["path"], "/x");
  // The path limits from the access table are handed on with the request. The bridge passes "/x"
  // through without judging it; applying the scopes is left to the handler.
  ASSERT_EQ(call.command_scopes.size(), 1u);
  EXPECT_EQ(call.command_scopes[0].allow.size(), 2u);
}

// A key given twice inside an area rectangle is refused as the page's text arrives, with the
// argument-decoding text; elsewhere in a message the last of two keeps its place.
TEST(Bridge, AKeyGivenTwiceInsideAnAreaIsRefused) {
  BridgeRun b;
  const std::string page = "app://localhost/index.html";
  // Sends raw text, because a Json object built in C++ holds each key once and could not carry the
  // duplicates.
  auto send = [&](const std::string& text) {
    std::optional<Reply> got;
    EXPECT_TRUE(b.bridge.on_message_text(page, "main", text, [&](Reply r) { got = std::move(r); }));
    EXPECT_TRUE(got) << text;
    return got.value_or(Reply::failure("no reply"));
  };
  // The text stops inside args. Each case adds its area, and the "}}" added when sending closes
  // args and then the message.
  const std::string head = R"({"cmd":"project_slide","args":{"monitor":"","title":"","content":"","itemType":"song",)";
  // A repeated key is refused even when both values are equal, and even when the name is not one
  // of the area's own, as with x. Repeating titleArea itself is different: the duplicate lies
  // outside the rectangle, so the last one, given as an array, is used.
  struct Case {
    std::string area;
    std::string error;  // empty: decoded
  } cases[] = {
      {R"("titleArea":{"top":0,"top":1,"left":0,"width":100,"height":15})",
       "invalid args `titleArea` for command `project_slide`: duplicate field `top`"},
      {R"("lyricsArea":{"top":0,"left":0,"width":100,"height":15,"height":15})",
       "invalid args `lyricsArea` for command `project_slide`: duplicate field `height`"},
      {R"("bibleContentArea":{"top":0,"left":0,"width":100,"height":15,"x":1,"x":2})",
       "invalid args `bibleContentArea` for command `project_slide`: duplicate field `x`"},
      {R"("titleArea":{"top":0,"left":0,"width":100,"height":15})", ""},
      {R"("titleArea":{"top":0,"left":0,"width":100,"height":15},"titleArea":[0,0,100,15])", ""},
  };
  for (const auto& c : cases) {
    Reply r = send(head + c.area + "}}");
    if (c.error.empty()) {
      // These rows only have to get through decoding. The command may still fail for another
      // reason, so just the "invalid args" prefix is ruled out.
      EXPECT_FALSE(!r.ok && r.error.starts_with("invalid args")) << c.area << ": " << r.error;
    } else {
      EXPECT_FALSE(r.ok) << c.area;
      EXPECT_EQ(r.error, c.error);
    }
  }
  Reply saved = send(R"({"cmd":"save_setting","args":{"key":"theme","value":"light","value":"dark"}})");
  EXPECT_TRUE(saved.ok) << saved.error;
  // Of the two values for the same key, "light" and then "dark", the later one was stored.
  EXPECT_EQ(b.t.ok("init_database")["settings"]["theme"], "dark");
}

// Bad input is answered with its cause, and only the head of a long value is quoted back.
TEST(Bridge, UnreadableMessagesAndLongValuesAreAnsweredShortly) {
  BridgeRun b;
  const std::string page = "app://localhost/index.html";
  const std::string long_text(120 * 1024, 'a');
  std::string deep = R"({"cmd":"get_platform","args":{"a":)";
  deep += std::string(100000, '[') + std::string(100000, ']') + "}}";
  std::string deep_ok = R"({"cmd":"get_platform","args":{"a":)";
  // The message object and args already take two levels, so this many brackets bring the nesting
  // exactly to kMaxMessageDepth.
  deep_ok += std::string(kMaxMessageDepth - 2, '[') + std::string(kMaxMessageDepth - 2, ']') + "}}";
  const std::string surrogate_error =
      "Mensagem inválida: parse error at line 1, column 57: syntax error while parsing value - invalid string: "
      "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '";
  struct Case {
    const char* what;
    // Holds either the message text or the reason why the page could not produce one. The bridge
    // answers the second kind with the same prefix as a parse error.
    Result<std::string> text;
    std::string reply;  // the exact error, or "ok"
  } cases[] = {
      {"a 120 KB string where an integer belongs",
       Json{{"cmd", "search_songs"}, {"args", {{"query", ""}, {"category", "Todas"}, {"limit", long_text}}}}.dump(),
       "invalid args `limit` for command `search_songs`: invalid type: string \"" + std::string(100, 'a') +
           "…\", expected u32"},
      {"a short value is quoted whole",
       Json{{"cmd", "save_setting"}, {"args", {{"key", "k"}, {"value", 1.5}, {"x", 1}}}}.dump(),
       "invalid args `value` for command `save_setting`: invalid type: floating point `1.5`, expected a string"},
      {"nested 100,000 levels deep", deep, "Mensagem inválida: aninhada em mais de 1000 níveis"},
      {"nested just within the limit", deep_ok, "ok"},
      {"a lone surrogate", std::string(R"({"cmd":"save_setting","args":{"key":"x","value":"a\ud800b"}})"),
       surrogate_error + "\"a\\ud800b'"},
      {"a lone surrogate after a long text",
       R"({"cmd":"save_setting","args":{"key":"x","value":")" + long_text + R"(\ud800"}})",
       surrogate_error.substr(0, surrogate_error.find("column 57")) + "column " +
           std::to_string(56 + long_text.size()) + surrogate_error.substr(surrogate_error.find(": syntax")) + "\"" +
           std::string(99, 'a') + "…'"},
      {"not JSON", std::string(R"({"cmd":)"),
       "Mensagem inválida: parse error at line 1, column 8: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"the page's value could not become text", Error{"Maximum call stack size exceeded."},
       "Mensagem inválida: Maximum call stack size exceeded."},
      {"JSON of another shape", std::string("[1]"), "Mensagem inválida: esperado {cmd, args}"},
  };
  for (auto& c : cases) {
    std::optional<Reply> got;
    EXPECT_TRUE(b.bridge.on_message_text(page, "main", c.text, [&](Reply r) { got = std::move(r); })) << c.what;
    ASSERT_TRUE(got) << c.what;
    if (c.reply == "ok") {
      EXPECT_TRUE(got->ok) << c.what << ": " << got->error;
    } else {
      EXPECT_FALSE(got->ok) << c.what;
      EXPECT_EQ(got->error, c.reply) << c.what;
      // Even with more than 120 KB of input the answer stays below 400 bytes, because the quoted
      // value is cut after 100 characters. For the text that breaks off, the opening quote is one
      // of them, which leaves 99 letters.
      EXPECT_LT(got->error.size(), 400u) << c.what;
    }
  }
  // A long text of two-byte characters is quoted by characters, never cut inside one.
  std::string accents;
  // Each of these takes two bytes in UTF-8, so the value is 300 bytes long and the quoted part is
  // 100 characters in 200 bytes. A limit counted in bytes would keep only half as many.
  for (int i = 0; i < 150; ++i) accents += "ç";
  std::optional<Reply> got;
  b.bridge.on_message_text(page, "main",
                           Json{{"cmd", "set_auto_sync_enabled"}, {"args", {{"enabled", accents}}}}.dump(),
                           [&](Reply r) { got = std::move(r); });
  ASSERT_TRUE(got);
  std::string head;
  for (int i = 0; i < 100; ++i) head += "ç";
  EXPECT_EQ(got->error, "invalid args `enabled` for command `set_auto_sync_enabled`: invalid type: string \"" + head +
                            "…\", expected a boolean");
  // Other pages still get no answer at all.
  EXPECT_FALSE(b.bridge.on_message_text("https://cantrela.app/", "main", std::string("[1]"),
                                        [](Reply) { ADD_FAILURE() << "answered another page"; }));
}

TEST(Bridge, AppOrigin) {
  // The host must be exactly "localhost", with no port and nothing after it, and the scheme must
  // be app. What follows the host, path or fragment, does not matter and may be absent.
  EXPECT_TRUE(is_app_origin("app://localhost/index.html#/projection"));
  EXPECT_TRUE(is_app_origin("app://localhost"));
  EXPECT_FALSE(is_app_origin("app://localhost:80/index.html"));
  EXPECT_FALSE(is_app_origin("app://localhostx/"));
  EXPECT_FALSE(is_app_origin("asset://localhost/%2Ftmp"));
}

namespace {

// Points XDG_RUNTIME_DIR at a fresh folder for the length of a test and puts the old value back
// afterwards, so the channel never meets one from the real session. The folder gets mode 0700
// because one that others can enter is not used.
struct RuntimeDir {
  TempHome home;
  std::string dir = home.path() + "/run";
  std::optional<std::string> old;
  RuntimeDir() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR")) old = x;
    ::mkdir(dir.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  ~RuntimeDir() {
    if (old) ::setenv("XDG_RUNTIME_DIR", old->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
};

// The socket's file name comes from this: the channel folder, then the id with ".sock" added.
constexpr const char* kId = "app.cantrela.test";

}  // namespace

TEST(SingleInstance, ALaterLaunchHandsOverToTheRunningOne) {
  RuntimeDir rt;
  std::unique_ptr<SingleInstance> primary;
  ASSERT_EQ(SingleInstance::acquire(kId, {}, primary), SingleInstance::Outcome::Primary);
  struct stat st {};
  ASSERT_EQ(::stat(primary->socket_path().c_str(), &st), 0);
  // The mask picks out the group and other bits, so nobody but the owner may connect.
  EXPECT_EQ(st.st_mode & 077, 0u);

  std::optional<HandOver> received;
  // Both ends live in this one process, so the running instance accepts on its own thread while
  // the second acquire sends from the test's thread.
  std::thread server([&] {
    int conn = -1;
    // A failed accept is tried again every 10 ms, at most 200 times, which is about two seconds.
    // If no connection comes, received stays empty and the check below fails.
    for (int i = 0; i < 200 && conn < 0; ++i) {
      conn = ::accept4(primary->listen_fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (conn >= 0) received = SingleInstance::receive(conn);
  });
  std::unique_ptr<SingleInstance> second;
  EXPECT_EQ(SingleInstance::acquire(kId, {"--x", "a b"}, second), SingleInstance::Outcome::HandedOver);
  // Joining comes before received is read, since the other thread writes it without a lock.
  server.join();
  EXPECT_FALSE(second);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->args, (std::vector<std::string>{"--x", "a b"}));
  // The working directory is the sender's. Here both sides share a process, so it equals the
  // test's own.
  EXPECT_EQ(received->cwd, fs::current_path().string());
}

TEST(SingleInstance, LaterLaunchesAreAnsweredOnTheChannelsOwnThread) {
  RuntimeDir rt;
  std::mutex m;
  // This and the mutex are declared outside the inner block because the handler uses them by
  // reference and may run until primary is gone.
  std::vector<HandOver> received;
  {
    std::unique_ptr<SingleInstance> primary;
    ASSERT_EQ(SingleInstance::acquire(kId, {}, primary), SingleInstance::Outcome::Primary);
    primary->serve([&](int fd) {
      auto h = SingleInstance::receive(fd);
      // The handler runs on the channel's thread. The message is read before the lock is taken, so
      // the lock covers only the shared list.
      std::lock_guard<std::mutex> lock(m);
      if (h) received.push_back(*h);
    });
    for (const char* arg : {"um", "dois"}) {
      std::unique_ptr<SingleInstance> later;
      EXPECT_EQ(SingleInstance::acquire(kId, {arg}, later), SingleInstance::Outcome::HandedOver) << arg;
    }
    // Destroying the instance must end its thread even when no further launch arrives to wake it.
    // Doing it on another thread lets the test put a limit of two seconds on that.
    auto stopping = std::async(std::launch::async, [&] { primary.reset(); });
    ASSERT_EQ(stopping.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "the channel did not stop";
  }
  ASSERT_EQ(received.size(), 2u);
  // The order is certain because each acquire in the loop returns before the next launch begins.
  EXPECT_EQ(received[0].args, std::vector<std::string>{"um"});
  EXPECT_EQ(received[1].args, std::vector<std::string>{"dois"});
  // The channel is gone with it: a new start becomes the running instance.
  std::unique_ptr<SingleInstance> next;
  EXPECT_EQ(SingleInstance::acquire(kId, {}, next), SingleInstance::Outcome::Primary);
}

TEST(SingleInstance, ASocketLeftByACrashDoesNotStopAStart) {
  RuntimeDir rt;
  std::string sock = rt.dir + "/" + kId + ".sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
  // Binding creates the socket file, and closing the descriptor does not remove it. That is the
  // state a killed process leaves: a name in the folder with no one behind it.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);  // the file stays, nobody listens, nobody holds the lock
  std::unique_ptr<SingleInstance> primary;
  EXPECT_EQ(SingleInstance::acquire(kId, {}, primary), SingleInstance::Outcome::Primary);
}

TEST(SingleInstance, AnOversizedMessageIsRefused) {
  RuntimeDir rt;
  std::unique_ptr<SingleInstance> primary;
  ASSERT_EQ(SingleInstance::acquire(kId, {}, primary), SingleInstance::Outcome::Primary);
  // Starts out holding a value, so finding it empty at the end proves that receive ran and refused
  // the message, not merely that nothing was assigned.
  std::optional<HandOver> received = HandOver{};
  std::thread server([&] {
    int conn = -1;
    for (int i = 0; i < 200 && conn < 0; ++i) {
      conn = ::accept4(primary->listen_fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    received = SingleInstance::receive(conn);
  });
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", primary->socket_path().c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Ten bytes over the cap. The result of sending is ignored because the receiver may give up
  // early, and MSG_NOSIGNAL keeps that from ending the test with SIGPIPE.
  std::string big(kHandOverCap + 10, 'x');
  (void)::send(fd, big.data(), big.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  server.join();
  char reply[4] = {};
  // Zero means the other side closed and a negative value means an error such as a reset. Either
  // way no reply byte came, so a sender cannot take the message for delivered.
  EXPECT_LE(::recv(fd, reply, sizeof reply, 0), 0);  // no acknowledgement
  ::close(fd);
  EXPECT_FALSE(received);
}

TEST(SingleInstance, APeerThatSendsSlowlyIsLetGoWithinASecond) {
  RuntimeDir rt;
  std::unique_ptr<SingleInstance> primary;
  ASSERT_EQ(SingleInstance::acquire(kId, {}, primary), SingleInstance::Outcome::Primary);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", primary->socket_path().c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int conn = -1;
  for (int i = 0; i < 200 && conn < 0; ++i) {
    conn = ::accept4(primary->listen_fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(conn, 0);
  std::atomic<bool> stop{false};
  std::thread slow([&] {
    // One byte every 100 ms, for up to four seconds. A time limit that began anew with each byte
    // would never expire here; only a limit on the whole message ends the wait.
    for (int i = 0; i < 40 && !stop; ++i) {
      (void)::send(fd, "x", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto started = std::chrono::steady_clock::now();
  std::optional<HandOver> received = SingleInstance::receive(conn);
  auto took = std::chrono::steady_clock::now() - started;
  // The sender is stopped and joined before fd is closed, so it cannot write to a closed
  // descriptor or to one whose number has been reused.
  stop = true;
  slow.join();
  ::close(fd);
  EXPECT_FALSE(received);
  // Half a second more than the second allowed, to leave room for a busy machine, and still well
  // short of the four seconds the sender could last.
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST(SingleInstance, ARuntimeFolderOthersCanEnterIsNotUsed) {
  RuntimeDir rt;
  ::chmod(rt.dir.c_str(), 0755);
  // With the runtime folder open to others, the channel moves to a folder under /tmp. The user's
  // id is part of its name, so two users do not meet in the same one.
  std::string dir = SingleInstance::channel_dir(kId);
  EXPECT_NE(dir, rt.dir);
  EXPECT_EQ(dir, "/tmp/" + std::string(kId) + "-" + std::to_string(::getuid()));
  struct stat st {};
  // lstat does not follow links, so the mode checked is that of the entry itself and a link placed
  // under this name would not pass for a private folder.
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::rmdir(dir.c_str());
}
