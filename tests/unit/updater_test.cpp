// Update downloads from a fake release host, their minisign signatures (each verdict checked
// against Debian's minisign tool as well), the disk-image opening and the shell updater's
// manifest and replacement of the program file.
#include <elf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "base/build_info.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "support/fake_server.hpp"
#include "support/test_home.hpp"
#include "updater/candidate.hpp"
#include "updater/disk_image.hpp"
#include "updater/download.hpp"
#include "updater/release.hpp"
#include "updater/verify.hpp"

using namespace cantrela;
using namespace cantrela::updater;
using cantrela::testing::FakeServer;
using cantrela::testing::read_file;
using cantrela::testing::write_file;
namespace fake = cantrela::testing;
namespace fs = std::filesystem;

namespace cantrela::updater {
void PrintTo(Confinement c, std::ostream* os) { *os << (c == Confinement::best ? "best" : "supervisor_only"); }
}  // namespace cantrela::updater

namespace {

std::string base64(std::string_view bytes) {
  gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string s(b);
  g_free(b);
  return s;
}

// Exit status of a tool run with its output discarded.
int run_tool(std::vector<std::string> args) {
  std::vector<gchar*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, &error)) {
    std::string text = error->message;
    g_error_free(error);
    ADD_FAILURE() << "cannot run " << args[0] << ": " << text;
    return -1;
  }
  return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/cantrela-updater-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string path;
};

// A minisign key pair made by the minisign tool, and signing with it.
struct KeyPair {
  explicit KeyPair(const std::string& dir) : pub(dir + "/key.pub"), sec(dir + "/key.sec") {
    EXPECT_EQ(run_tool({"minisign", "-G", "-W", "-f", "-p", pub, "-s", sec}), 0);
    public_key = base64(read_file(pub));
  }
  // The signature file minisign writes for `data` (prehashed, or legacy with `legacy`).
  std::string sign(const std::string& data, bool legacy, const std::string& dir) const {
    std::string file = dir + "/artefact", sig = dir + "/artefact.minisig";
    write_file(file, data);
    std::vector<std::string> args = {"minisign", "-S", "-s", sec, "-m", file, "-x", sig, "-t", "versao 0.3.3"};
    if (legacy) args.push_back("-l");
    EXPECT_EQ(run_tool(args), 0);
    return read_file(sig);
  }
  // The minisign tool's own verdict on `data` and a signature file.
  bool tool_accepts(const std::string& data, const std::string& sig_file_text, const std::string& dir) const {
    std::string file = dir + "/checked", sig = dir + "/checked.minisig";
    write_file(file, data);
    write_file(sig, sig_file_text);
    return run_tool({"minisign", "-V", "-q", "-p", pub, "-m", file, "-x", sig}) == 0;
  }
  std::string pub, sec, public_key;
};

// Environment variables set for one scope, and restored.
class ScopedEnv {
 public:
  using Vars = std::vector<std::pair<std::string, std::string>>;
  explicit ScopedEnv(const Vars& vars) {
    for (const auto& [k, v] : vars) {
      const char* old = std::getenv(k.c_str());
      old_.push_back({k, old ? std::optional<std::string>(old) : std::nullopt});
      ::setenv(k.c_str(), v.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [k, v] : old_) {
      if (v) ::setenv(k.c_str(), v->c_str(), 1);
      else ::unsetenv(k.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> old_;
};

// What the version stub the updater runs is to do, for one scope: its settings file in a HOME of
// its own (a trial run hands a candidate nothing of the environment but PATH, LANG and HOME).
class StubEnv {
 public:
  using Vars = ScopedEnv::Vars;
  explicit StubEnv(const Vars& vars) : home_vars_({{"HOME", home_.path}}) {
    std::string conf;
    for (const auto& [k, v] : vars) conf += k + "=" + v + "\n";
    write_file(home_.path + "/version-stub.conf", conf);
  }
  const std::string& home() const { return home_.path; }

 private:
  TempDir home_;
  ScopedEnv home_vars_;
};

std::string artefact(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + 7) % 251);
  return data;
}

// Keys are made once: the tool is slow enough to matter.
class Updater : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_dir = new TempDir;
    fs::create_directory(keys_dir->path + "/a");
    fs::create_directory(keys_dir->path + "/b");
    key = new KeyPair(keys_dir->path + "/a");
    other_key = new KeyPair(keys_dir->path + "/b");
  }
  static void TearDownTestSuite() {
    delete key;
    delete other_key;
    delete keys_dir;
  }

  void SetUp() override {
    old_tmp = std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
    ::setenv("TMPDIR", tmp.path.c_str(), 1);
    settings.url_prefix = server.url() + "/";
    settings.public_key = key->public_key;
    settings.limits.low_speed_time_s = 1;
  }
  void TearDown() override {
    if (old_tmp) ::setenv("TMPDIR", old_tmp->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

  // The image and its signature served at /download/…; gives the image's address.
  std::string serve(const std::string& data, const std::string& served_signature) {
    server.on("GET", "/download/Cantrela-macOS.dmg", fake::Reply{.body = data});
    server.on("GET", "/download/Cantrela-macOS.dmg.sig", fake::Reply{.body = served_signature});
    return image_url();
  }
  std::string image_url() const { return server.url() + "/download/Cantrela-macOS.dmg"; }

  Result<std::string> download() {
    progress.clear();
    return download_dmg(client, settings, image_url(), image_url() + ".sig", [&](uint64_t d, uint64_t t) {
      progress.push_back({d, t});
    });
  }

  // Nothing is left in the temporary folder after a failure.
  void expect_no_files() { EXPECT_EQ(tmp.entries(), std::vector<std::string>{}); }

  static TempDir* keys_dir;
  static KeyPair* key;
  static KeyPair* other_key;
  TempDir tmp, work;
  std::optional<std::string> old_tmp;
  FakeServer server;
  http::Client client;
  ReleaseSettings settings;
  std::vector<std::pair<uint64_t, uint64_t>> progress;
};

TempDir* Updater::keys_dir = nullptr;
KeyPair* Updater::key = nullptr;
KeyPair* Updater::other_key = nullptr;

// ---------------------------------------------------------------- U1 prefix

TEST_F(Updater, OnlyAddressesUnderThePrefixAreFetched) {
  std::string prefix = settings.url_prefix;
  // The prefix itself passes the test and is asked for.
  server.on("GET", "/", fake::Reply{.status = 404});
  auto r = download_dmg(client, settings, prefix, prefix + "x.sig", nullptr);
  EXPECT_EQ(r.error(), "Download falhou: HTTP 404 Not Found");
  EXPECT_EQ(server.requests().size(), 1u);
  server.clear_requests();

  FakeServer other;
  std::string https = "https" + prefix.substr(4);
  for (const std::string& url : {prefix.substr(0, prefix.size() - 1), https, other.url() + "/download/x.dmg",
                                 std::string("file:///etc/passwd")}) {
    auto refused = download_dmg(client, settings, url, url + ".sig", nullptr);
    EXPECT_EQ(refused.error(), "URL de atualizacao nao permitida: " + url);
  }
  // A build without a release host refuses everything.
  ReleaseSettings none = settings;
  none.url_prefix = "";
  EXPECT_EQ(download_dmg(client, none, image_url(), image_url() + ".sig", nullptr).error(),
            "URL de atualizacao nao permitida: " + image_url());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(other.requests().empty());
  expect_no_files();
}

// ---------------------------------------------------------------- U2 download

TEST_F(Updater, VerifiedImageIsKeptInAPrivateFolder) {
  std::string data = artefact(5000);
  serve(data, "\n  " + base64(key->sign(data, false, work.path)) + " \r\n");
  auto path = download();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(fs::path(*path).filename(), "chorel-update.dmg");
  EXPECT_EQ(read_file(*path), data);
  struct stat st {};
  ASSERT_EQ(::stat(fs::path(*path).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(fs::path(*path).parent_path().parent_path(), fs::path(tmp.path));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (std::pair<uint64_t, uint64_t>{5000, 5000}));
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
}

TEST_F(Updater, DownloadFailuresLeaveNoFile) {
  std::string data = artefact(1023);
  std::string big = artefact(4000);
  struct Case {
    const char* what;
    fake::Reply image;
    fake::Reply signature;
    std::string expected;
  } cases[] = {
      {"1023 bytes",
       {.body = data},
       {.body = "x"},
       "Arquivo baixado muito pequeno (1023 bytes) — possível erro de download"},
      {"1024 bytes go on to the signature",
       {.body = artefact(1024)},
       {.status = 404},
       "Download da assinatura falhou: HTTP 404 Not Found"},
      {"404", {.status = 404}, {.body = "x"}, "Download falhou: HTTP 404 Not Found"},
      {"302 is not followed",
       {.status = 302, .headers = {{"Location", "/download/other.dmg"}}},
       {.body = "x"},
       "Download falhou: HTTP 302 Found"},
      {"a drop mid-body",
       {.body = big.substr(0, 2000), .headers = {{"Content-Length", "4000"}}},
       {.body = "x"},
       "Erro durante download: "},
      {"a stall mid-body", {.body = big, .stall_after = 1500}, {.body = "x"}, "Erro durante download: "},
      {"a bad signature", {.body = big}, {.body = base64(key->sign(data, false, work.path))}, kSignatureMismatch},
      {"no server", {.close_without_answer = true}, {.body = "x"}, "Erro ao iniciar download: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.reset();
    server.on("GET", "/download/Cantrela-macOS.dmg", c.image);
    server.on("GET", "/download/Cantrela-macOS.dmg.sig", c.signature);
    auto r = download();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().substr(0, c.expected.size()), c.expected);
    EXPECT_GT(r.error().size(), c.expected.back() == ' ' ? c.expected.size() : 0u);
    expect_no_files();
  }
}

TEST_F(Updater, WithoutALengthTheTotalIsZero) {
  std::string data = artefact(3000);
  std::string chunked;
  for (size_t at = 0; at < data.size(); at += 1000) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", std::min<size_t>(1000, data.size() - at));
    chunked += size + data.substr(at, 1000) + "\r\n";
  }
  chunked += "0\r\n\r\n";
  server.on("GET", "/download/Cantrela-macOS.dmg",
            fake::Reply{.body = chunked, .headers = {{"Transfer-Encoding", "chunked"}}});
  server.on("GET", "/download/Cantrela-macOS.dmg.sig", fake::Reply{.body = base64(key->sign(data, true, work.path))});
  auto path = download();
  ASSERT_TRUE(path) << path.error();
  ASSERT_FALSE(progress.empty());
  for (auto& [downloaded, total] : progress) EXPECT_EQ(total, 0u);
  EXPECT_EQ(progress.back().first, 3000u);
}

// ---------------------------------------------------------------- U3 signatures

TEST_F(Updater, SignaturesAgreeWithTheMinisignTool) {
  std::string data = artefact(2048);
  std::string prehashed = key->sign(data, false, work.path);
  std::string legacy = key->sign(data, true, work.path);
  auto replace_line = [](std::string text, int index, const std::string& line) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    size_t end = text.find('\n', start);
    return text.replace(start, end - start, line);
  };
  auto crlf = [](std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  std::string flipped = data;
  flipped[100] ^= 1;
  struct Case {
    const char* what;
    std::string data;
    std::string signature;
    bool accepted;
  } cases[] = {
      {"prehashed", data, prehashed, true},
      {"legacy", data, legacy, true},
      {"CRLF line ends", data, crlf(prehashed), true},
      {"edited untrusted comment", data, replace_line(prehashed, 0, "untrusted comment: outro texto"), true},
      {"another key", data, other_key->sign(data, false, work.path), false},
      {"a flipped data byte", flipped, prehashed, false},
      {"a flipped data byte, legacy", flipped, legacy, false},
      {"edited trusted comment", data, replace_line(prehashed, 2, "trusted comment: versao 9.9.9"), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(key->tool_accepts(c.data, c.signature, work.path), c.accepted);
    auto v = verify_signature(c.data, base64(c.signature), key->public_key);
    if (c.accepted) EXPECT_TRUE(v) << v.error();
    else EXPECT_EQ(v.error(), kSignatureMismatch);
  }
}

TEST_F(Updater, SignatureTextIsReadStrictly) {
  std::string data = artefact(1500);
  std::string sig = key->sign(data, false, work.path);
  std::string encoded = base64(sig);
  ASSERT_TRUE(encoded.ends_with("="));
  std::string three_lines = sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1);
  struct Case {
    const char* what;
    std::string served;
    std::string expected;  // empty: accepted
  } cases[] = {
      {"blanks and line breaks around", " \n\t" + encoded + "\r\n \u3000", ""},
      {"a missing final =", encoded.substr(0, encoded.size() - 1), "Erro ao decodificar base64: "},
      {"a line break inside", encoded.substr(0, 20) + "\n" + encoded.substr(20), "Erro ao decodificar base64: "},
      {"three lines", base64(three_lines), "Assinatura invalida: "},
      {"not UTF-8", base64("\xff\xfe\x00"), "base64 nao e UTF-8 valido: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = verify_signature(data, c.served, key->public_key);
    if (c.expected.empty()) {
      EXPECT_TRUE(v) << v.error();
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().substr(0, c.expected.size()), c.expected);
    }
  }
  // A key that is no key file.
  EXPECT_EQ(verify_signature(data, encoded, base64("hello\n")).error().substr(0, 22), "Chave publica invalida");
}

TEST_F(Updater, SignatureBodyIsDecodedByItsMarkOrCharset) {
  std::string text = "c2ln\n";
  auto utf16 = [](const std::string& ascii, bool big) {
    std::string out;
    for (char c : ascii) out += big ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  struct Case {
    const char* what;
    std::string body;
    std::string type;
  } cases[] = {
      {"plain", text, ""},
      {"UTF-8 mark", "\xEF\xBB\xBF" + text, ""},
      {"UTF-16LE mark", "\xFF\xFE" + utf16(text, false), "text/plain; charset=iso-8859-1"},
      {"UTF-16BE mark", "\xFE\xFF" + utf16(text, true), ""},
      {"UTF-16LE charset", utf16(text, false), "text/plain; charset=\"UTF-16LE\""},
      {"unknown charset", text, "text/plain; charset=x-nada"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Reply reply{.body = c.body};
    if (!c.type.empty()) reply.headers.push_back({"Content-Type", c.type});
    server.on("GET", "/s.sig", reply);
    auto got = fetch_signature(client, settings, server.url() + "/s.sig");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, text);
  }
}

TEST(Base64ToString, NeedsPaddingAndCleanTrailingBits) {
  EXPECT_EQ(*base64_to_string("  aGVsbG8=\n"), "hello");
  EXPECT_FALSE(base64_to_string("aGVsbG8"));
  EXPECT_FALSE(base64_to_string("aGVsbG9="));  // stray trailing bits
  EXPECT_FALSE(base64_to_string("aGVs bG8="));
  EXPECT_FALSE(base64_to_string("aGVsbG8-"));
}

// ---------------------------------------------------------------- U4 disk image

struct FakeTools : DiskImageTools {
  Result<ToolRun> attach(const std::string& path) override {
    attached.push_back(path);
    return run;
  }
  Status open_folder(const std::string& folder) override {
    opened.push_back(folder);
    return {};
  }
  ToolRun run;
  std::vector<std::string> attached, opened;
};

TEST(MountPoint, IsTheLastLinesLastField) {
  struct Case {
    ToolRun run;
    std::string expected;  // or the error
    bool ok;
  } cases[] = {
      {{0, "/dev/disk4\tGUID_partition_scheme\t\n/dev/disk4s1\tApple_HFS\t/Volumes/Cantrela\n", ""},
       "/Volumes/Cantrela",
       true},
      {{0, "/dev/disk4s1\tApple_HFS\t /Volumes/Cantrela 2 \r\n", ""}, "/Volumes/Cantrela 2", true},
      {{0, "/Volumes/Plain", ""}, "/Volumes/Plain", true},
      {{1, "/dev/disk4s1\tApple_HFS\t/Volumes/Cantrela\n", "hdiutil: attach failed - image is already mounted"},
       "/Volumes/Cantrela",
       true},
      {{1, "", "hdiutil: attach failed - no such file"},
       "hdiutil falhou: hdiutil: attach failed - no such file",
       false},
      {{0, "", ""}, "Nao foi possivel encontrar o ponto de montagem", false},
      {{0, "\n", ""}, "", true},
  };
  for (auto& c : cases) {
    auto r = parse_mount_point(c.run);
    if (c.ok) EXPECT_EQ(*r, c.expected) << c.run.out;
    else EXPECT_EQ(r.error(), c.expected) << c.run.out;
  }
}

TEST_F(Updater, OnlyTheVerifiedImageIsOpened) {
  std::string data = artefact(3000);
  serve(data, base64(key->sign(data, false, work.path)));
  auto path = download();
  ASSERT_TRUE(path) << path.error();

  FakeTools tools;
  tools.run = {0, "/dev/disk4s1\tApple_HFS\t/Volumes/Cantrela\n", ""};
  std::string copy = work.path + "/chorel-update.dmg";
  write_file(copy, data);
  EXPECT_EQ(mount_and_open_dmg(tools, copy).error(), "Erro ao montar DMG: arquivo não verificado");
  EXPECT_TRUE(tools.attached.empty());

  ASSERT_TRUE(mount_and_open_dmg(tools, *path));
  EXPECT_EQ(tools.attached, std::vector<std::string>{*path});
  EXPECT_EQ(tools.opened, std::vector<std::string>{"/Volumes/Cantrela"});

  // Changed after the verification: refused as well.
  write_file(*path, artefact(3001));
  EXPECT_EQ(mount_and_open_dmg(tools, *path).error(), "Erro ao montar DMG: arquivo não verificado");
  EXPECT_EQ(tools.attached.size(), 1u);
}

TEST(LinuxDiskImage, NamesTheImagesFolderAndOpensItByAbsolutePath) {
  LinuxDiskImageTools tools;
  auto run = tools.attach("/tmp/cantrela-update-abc/chorel-update.dmg");
  ASSERT_TRUE(run);
  EXPECT_EQ(*parse_mount_point(*run), "/tmp/cantrela-update-abc");
  LinuxDiskImageTools missing("/nonexistent/xdg-open");
  EXPECT_FALSE(missing.open_folder("/tmp"));
}

// ---------------------------------------------------------------- U5 shell updater

TEST(Versions, CompareByNumbers) {
  EXPECT_EQ(compare_versions("0.3.3", "0.3.2"), 1);
  EXPECT_EQ(compare_versions("0.3.2", "0.3.2"), 0);
  EXPECT_EQ(compare_versions("0.3.10", "0.3.9"), 1);
  EXPECT_EQ(compare_versions("0.2.99", "0.3.0"), -1);
  EXPECT_EQ(compare_versions("1.0", "0.3.2"), std::nullopt);
  EXPECT_EQ(compare_versions("0.3.x", "0.3.2"), std::nullopt);
}

TEST_F(Updater, ManifestOffersANewerReleaseForThisPlatform) {
  auto manifest = [](const std::string& version) {
    return R"({"version":")" + version + R"(","platforms":{"linux-x86_64":{"url":"http://h/a","signature":"c2ln"}}})";
  };
  std::string url = server.url() + "/latest.json";
  auto check = [&](const std::string& current = "0.3.2") {
    return check_for_release(client, settings, url, current, "linux-x86_64");
  };
  server.on("GET", "/latest.json", fake::Reply::json(manifest("0.3.3")));
  auto offered = check();
  ASSERT_TRUE(offered) << offered.error();
  ASSERT_TRUE(offered->has_value());
  EXPECT_EQ((*offered)->version, "0.3.3");
  EXPECT_EQ((*offered)->url, "http://h/a");
  EXPECT_EQ((*offered)->signature, "c2ln");

  server.on("GET", "/latest.json", fake::Reply::json(manifest("0.3.2")));
  EXPECT_FALSE(check()->has_value());
  server.on("GET", "/latest.json", fake::Reply::json(manifest("0.3.10")));
  EXPECT_TRUE(check("0.3.9")->has_value());
  // No entry for this platform: nothing offered.
  server.on("GET", "/latest.json", fake::Reply::json(R"({"version":"0.4.0","platforms":{"windows-x86_64":{}}})"));
  EXPECT_FALSE(check()->has_value());

  struct Case {
    fake::Reply reply;
    std::string expected;
  } failures[] = {
      {{.status = 500}, "Erro ao verificar atualização: HTTP 500 Internal Server Error"},
      {fake::Reply::json(R"({"version":"0.3.3","version":"0.3.4","platforms":{}})"), "Erro ao verificar atualização: "},
      {fake::Reply::json("{"), "Erro ao verificar atualização: "},
      {fake::Reply::json(R"({"version":3})"), "Erro ao verificar atualização: "},
  };
  for (auto& f : failures) {
    server.on("GET", "/latest.json", f.reply);
    auto r = check();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().substr(0, f.expected.size()), f.expected);
  }
  // A build without a manifest address asks nothing.
  server.clear_requests();
  EXPECT_FALSE(check_for_release(client, settings, "", "0.3.2", "linux-x86_64")->has_value());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Updater, ReplacesTheProgramFileOnlyWithAVerifiedRelease) {
  std::string program = work.path + "/bin/projecao-cantrela";
  fs::create_directory(work.path + "/bin");
  write_file(program, "old program");
  ::chmod(program.c_str(), 0700);
  // A real program of this machine that names the offered version when it starts.
  std::string data = read_file(CANTRELA_VERSION_STUB);
  StubEnv env(StubEnv::Vars{{"CANTRELA_STUB_VERSION", "0.3.3"}});
  server.on("GET", "/release/app", fake::Reply{.body = data});
  Release release{"0.3.3", server.url() + "/release/app", base64(key->sign(data, false, work.path))};

  auto unchanged = [&] {
    EXPECT_EQ(read_file(program), "old program");
    EXPECT_EQ(fs::directory_iterator(work.path + "/bin")->path().filename(), "projecao-cantrela");
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path + "/bin"), fs::directory_iterator()), 1);
  };
  std::vector<std::string> seen;
  DownloadEvents events;
  events.on_start = [&](uint64_t total) { seen.push_back("Started " + std::to_string(total)); };
  events.on_chunk = [&](uint64_t chunk, uint64_t, uint64_t) {
    if (seen.empty() || !seen.back().starts_with("Progress")) seen.push_back("Progress");
    (void)chunk;
  };

  Release bad = release;
  bad.signature = base64(other_key->sign(data, false, work.path));
  EXPECT_EQ(install_release(client, settings, bad, program, events).error(),
            std::string("Erro ao substituir executável: ") + kSignatureMismatch);
  unchanged();

  Release outside = release;
  outside.url = "http://example.invalid/app";
  EXPECT_EQ(install_release(client, settings, outside, program, events).error(),
            "Erro ao substituir executável: URL de atualizacao nao permitida: http://example.invalid/app");
  unchanged();

  if (::geteuid() != 0) {  // root writes into a read-only folder all the same
    ::chmod((work.path + "/bin").c_str(), 0500);
    auto r = install_release(client, settings, release, program, events);
    ::chmod((work.path + "/bin").c_str(), 0700);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().substr(0, 31), "Erro ao substituir executável: ");
    unchanged();
  }

  seen.clear();
  auto done = install_release(client, settings, release, program, events);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(program), data);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(std::distance(fs::directory_iterator(work.path + "/bin"), fs::directory_iterator()), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"Started " + std::to_string(data.size()), "Progress"}));
}

// ---------------------------------------------------------------- a signed but broken release

TEST_F(Updater, ASignedButBrokenReleaseNeverReplacesTheProgram) {
  std::string program = work.path + "/bin/projecao-cantrela";
  fs::create_directory(work.path + "/bin");
  const std::string old_program = read_file(CANTRELA_VERSION_STUB) + "old";
  write_file(program, old_program);
  ::chmod(program.c_str(), 0755);
  const std::string stub = read_file(CANTRELA_VERSION_STUB);
  // The same program, marked as built for another processor (e_machine).
  std::string other_machine = stub;
  uint16_t machine = static_cast<uint8_t>(stub[18]) | static_cast<uint8_t>(stub[19]) << 8;
  uint16_t other = machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  other_machine[18] = static_cast<char>(other & 0xff);
  other_machine[19] = static_cast<char>(other >> 8);
  std::string script = "#!/bin/sh\necho 'Projeção Cantrela 0.3.3'\n";
  script += std::string(2000, '#') + "\n";
  std::string random(2 << 20, '\0');
  randombytes_buf(random.data(), random.size());
  const std::string ran = work.path + "/ran";

  settings.start_timeout = std::chrono::milliseconds(1500);
  const std::string p = "Erro ao substituir executável: ";
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> env;
    std::string error;
  } cases[] = {
      {"empty", "", {}, p + "Arquivo baixado muito pequeno (0 bytes) — possível erro de download"},
      {"1023 bytes",
       stub.substr(0, 1023),
       {},
       p + "Arquivo baixado muito pequeno (1023 bytes) — possível erro de download"},
      {"2 MB of random bytes", random, {}, p + "Arquivo baixado não é um programa executável (ELF)"},
      {"a shell script", script, {}, p + "Arquivo baixado não é um programa executável (ELF)"},
      {"another processor",
       other_machine,
       {{"CANTRELA_STUB_VERSION", "0.3.3"}},
       p + "Arquivo baixado é um programa para outro processador (não " + std::string(platform_text()).substr(6) + ")"},
      {"exits 1",
       stub,
       {{"CANTRELA_STUB_VERSION", "0.3.3"}, {"CANTRELA_STUB_EXIT", "1"}},
       p + "Arquivo baixado não iniciou: --version terminou com status 1"},
      {"crashes",
       stub,
       {{"CANTRELA_STUB_VERSION", "0.3.3"}, {"CANTRELA_STUB_SIGNAL", "11"}},
       p + "Arquivo baixado não iniciou: --version terminou pelo sinal 11"},
      {"hangs",
       stub,
       {{"CANTRELA_STUB_VERSION", "0.3.3"}, {"CANTRELA_STUB_HANG", "1"}},
       p + "Arquivo baixado não iniciou: --version não respondeu em 1 s"},
      {"the old version",
       stub,
       {{"CANTRELA_STUB_VERSION", "0.3.2"}},
       p + "Arquivo baixado não é a versão 0.3.3: --version respondeu \"Projeção Cantrela 0.3.2\""},
      {"no version at all", stub, {}, p + "Arquivo baixado não é a versão 0.3.3: --version respondeu \"\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    StubEnv env(c.env);
    server.on("GET", "/release/app", fake::Reply{.body = c.bytes});
    Release release{"0.3.3", server.url() + "/release/app", base64(key->sign(c.bytes, false, work.path))};
    EXPECT_EQ(install_release(client, settings, release, program, {}).error(), c.error);
    EXPECT_EQ(read_file(program), old_program);
    EXPECT_EQ(fs::directory_iterator(work.path + "/bin")->path().filename(), "projecao-cantrela");
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path + "/bin"), fs::directory_iterator()), 1);
  }

  // Nothing unsigned is ever run.
  {
    StubEnv env(StubEnv::Vars{{"CANTRELA_STUB_VERSION", "0.3.3"}, {"CANTRELA_STUB_TOUCH", ran}});
    server.on("GET", "/release/app", fake::Reply{.body = stub});
    Release unsigned_release{"0.3.3", server.url() + "/release/app", base64(other_key->sign(stub, false, work.path))};
    EXPECT_EQ(install_release(client, settings, unsigned_release, program, {}).error(), p + kSignatureMismatch);
    EXPECT_FALSE(fs::exists(ran));
  }

  // A good one, checked without a display (the stub refuses to run with one), takes the place.
  ::setenv("DISPLAY", ":99", 1);
  StubEnv env(StubEnv::Vars{{"CANTRELA_STUB_VERSION", "0.3.3"}, {"CANTRELA_STUB_TOUCH", ran}});
  server.on("GET", "/release/app", fake::Reply{.body = stub});
  Release good{"0.3.3", server.url() + "/release/app", base64(key->sign(stub, false, work.path))};
  auto done = install_release(client, settings, good, program, {});
  ::unsetenv("DISPLAY");
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(fs::exists(ran));
  EXPECT_EQ(read_file(program), stub);
}

TEST(CandidateChecks, ElfHeaders) {
  std::string stub = read_file(CANTRELA_VERSION_STUB);
  EXPECT_TRUE(check_elf_header(stub.substr(0, 64)));
  std::string relocatable = stub;
  relocatable[16] = ET_REL;
  relocatable[17] = 0;
  EXPECT_EQ(check_elf_header(relocatable.substr(0, 64)).error(), "Arquivo baixado não é um programa executável (ELF)");
  std::string big_endian = stub;
  big_endian[EI_DATA] = ELFDATA2MSB;
  EXPECT_FALSE(check_elf_header(big_endian.substr(0, 64)));
  std::string other_class = stub;
  other_class[EI_CLASS] = ELFCLASS32;
  EXPECT_FALSE(check_elf_header(other_class.substr(0, 64)));
  EXPECT_FALSE(
      check_elf_header("\x7f"
                       "EL"));
  EXPECT_TRUE(check_download_size(1024));
  EXPECT_FALSE(check_download_size(1023));
}

// ---------------------------------------------------------------- the release folder

TEST_F(Updater, TheReleaseFolderIsComparedAsLibcurlReadsTheAddress) {
  const std::string origin = server.url();
  const std::string port = std::to_string(server.port());
  settings.url_prefix = origin + "/rel/";
  std::string image = artefact(2000);
  server.on_prefix("GET", "/", fake::Reply{.status = 404});
  server.on("GET", "/rel/x", fake::Reply{.body = image});
  server.on("GET", "/rel/x.sig", fake::Reply{.body = base64(key->sign(image, false, work.path))});
  const std::string good = origin + "/rel/x";

  const std::string refused[] = {
      origin + "/rel/../files/x",
      origin + "/rel/%2e%2e/files/x",
      origin + "/rel/%2E%2e/x",
      origin + "/rel/.%2E/x",
      origin + "/rel/./x",
      origin + "/rel/sub/../../files/x",
      origin + "/rel/..%2Ffiles/x",
      origin + "/rel/..",
      "http://user@127.0.0.1:" + port + "/rel/x",
      "http://user:senha@127.0.0.1:" + port + "/rel/x",
      "HTTP://127.0.0.1:" + port + "/rel/x",
      "http://127.0.0.1:" + std::to_string(server.port() == 65535 ? 1 : server.port() + 1) + "/rel/x",
      "http://localhost:" + port + "/rel/x",
      origin + "/rel",
      origin + "/relx",
      origin + std::string("/rel/x\0/../../files/x", 20),
      origin + "/rel/x y",
  };
  for (const auto& url : refused) {
    SCOPED_TRACE(Json(url).dump());
    EXPECT_FALSE(url_allowed(settings, url));
    EXPECT_EQ(download_dmg(client, settings, url, good + ".sig", nullptr).error(),
              "URL de atualizacao nao permitida: " + url);
    EXPECT_EQ(download_dmg(client, settings, good, url, nullptr).error(), "URL de atualizacao nao permitida: " + url);
  }
  // Only the good image itself was ever asked for (once per refused signature address).
  for (const auto& r : server.requests()) EXPECT_EQ(r.target, "/rel/x");
  EXPECT_EQ(server.requests().size(), std::size(refused));
  expect_no_files();

  server.clear_requests();
  for (const std::string& url : {origin + "/rel/x", origin + "/rel/sub/x", origin + "/rel/x?y=1", origin + "/rel/"}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(url_allowed(settings, url));
    (void)download_dmg(client, settings, url, good + ".sig", nullptr);
  }
  std::vector<std::string> asked;
  for (const auto& r : server.requests()) asked.push_back(r.target);
  EXPECT_EQ(asked,
            (std::vector<std::string>{"/rel/x", "/rel/x.sig", "/rel/sub/x", "/rel/x?y=1", "/rel/x.sig", "/rel/"}));
  // A prefix libcurl cannot read lets nothing through.
  settings.url_prefix = "http://127.0.0.1:" + port + "/a b/";
  EXPECT_FALSE(url_allowed(settings, settings.url_prefix + "x"));
}

// ---------------------------------------------------------------- signature size

TEST_F(Updater, ASignatureAbove64KiBIsRefusedBeforeDecoding) {
  std::string data = artefact(2000);
  std::string sig = base64(key->sign(data, false, work.path));
  std::string huge_chunk = "10000000\r\n" + std::string(300000, 'A');
  struct Case {
    const char* what;
    fake::Reply reply;
    std::string error;  // empty: verified
  } cases[] = {
      {"a 300 MB body announced",
       {.body = sig, .headers = {{"Content-Length", "314572800"}}},
       "Erro ao ler assinatura: assinatura grande demais (mais de 64 KiB)"},
      {"an endless body",
       {.body = huge_chunk, .headers = {{"Transfer-Encoding", "chunked"}}, .stall_after = huge_chunk.size() - 1},
       "Erro ao ler assinatura: assinatura grande demais (mais de 64 KiB)"},
      {"64 KiB exactly", {.body = sig + std::string(65536 - sig.size(), ' ')}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve(data, "");
    server.on("GET", "/download/Cantrela-macOS.dmg.sig", c.reply);
    auto r = download();
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error);
      expect_no_files();
    }
  }
  // The manifest's signature text is held to the same size.
  EXPECT_EQ(verify_signature(data, sig + std::string(65537 - sig.size(), ' '), key->public_key).error(),
            "Assinatura invalida: assinatura grande demais (mais de 64 KiB)");
  EXPECT_TRUE(verify_signature(data, sig + std::string(65536 - sig.size(), ' '), key->public_key));
}

// ---------------------------------------------------------------- the candidate's trial run

namespace {

// A copy of the stub of its own, so that its processes are told apart from any other's.
std::string candidate_in(const TempDir& dir) {
  std::string path = dir.path + "/candidato";
  fs::copy_file(CANTRELA_VERSION_STUB, path);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The processes running the program at `path`.
std::vector<pid_t> running(const std::string& path) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(e.path() / "exe", ec) == path && !ec) out.push_back(std::stoi(name));
  }
  return out;
}

// Each process as its /proc/<pid>/stat tells it (which anyone may read, even for a supervisor that
// hides the rest).
struct Process {
  pid_t pid = 0;
  char state = '?';
  pid_t parent = 0, group = 0, session = 0;
};

std::vector<Process> processes() {
  std::vector<Process> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) continue;
    Process p{std::stoi(name)};
    std::istringstream(line.substr(close + 2)) >> p.state >> p.parent >> p.group >> p.session;
    out.push_back(p);
  }
  return out;
}

// The living processes of the session `sid` (as the system numbers them).
std::vector<pid_t> in_session(pid_t sid) {
  std::vector<pid_t> out;
  for (const Process& p : processes())
    if (p.session == sid && p.state != 'Z') out.push_back(p.pid);
  return out;
}

// The candidate's process id as the system numbers it, from what it reported.
pid_t seen_host_pid(const std::string& home) {
  std::istringstream lines(read_file(home + "/version-stub.seen"));
  for (std::string kind, value; lines >> kind >> value;)
    if (kind == "host-pid") return std::stoi(value);
  return 0;
}

bool wait_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Whether this process may start one in a process namespace of its own (with a user namespace,
// or without one when privileged).
bool namespaces_allowed() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 || ::unshare(CLONE_NEWPID) == 0 ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The trial run's supervisor: the one child of this process while a run goes on.
std::optional<pid_t> supervisor_of_this_process() {
  for (const Process& p : processes())
    if (p.parent == ::getpid()) return p.pid;
  return std::nullopt;
}

}  // namespace

// Every case under both holds: in a process namespace of its own (where this machine allows one)
// and under the supervisor alone, the fallback.
class CandidateRun : public ::testing::TestWithParam<Confinement> {
 protected:
  bool isolated() const { return GetParam() == Confinement::best && namespaces_allowed(); }
};

INSTANTIATE_TEST_SUITE_P(Holds, CandidateRun, ::testing::Values(Confinement::best, Confinement::supervisor_only),
                         [](const auto& info) {
                           return info.param == Confinement::best ? "InANamespaceWhereAllowed" : "UnderTheSupervisor";
                         });

TEST_P(CandidateRun, GetsAMinimalEnvironmentAndOnlyTheStandardStreams) {
  TempDir dir;
  const std::string candidate = candidate_in(dir);
  StubEnv stub({{"CANTRELA_STUB_VERSION", "0.3.3"}, {"CANTRELA_STUB_REPORT", "1"}});
  // What the program holds: the catalogue key and the other settings, a display, a session,
  // and descriptors opened without close-on-exec.
  ScopedEnv program({{"CANTRELA_CATALOGUE_KEY", "0123456789abcdef0123456789abcdef"},
                     {"CANTRELA_CATALOGUE_URL", "http://127.0.0.1:9"},
                     {"DISPLAY", ":99"},
                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/nada"},
                     {"LANG", "pt_BR.UTF-8"}});
  int file = ::open("/dev/null", O_RDONLY);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);

  auto run = check_version_run(candidate, "0.3.3", std::chrono::seconds(10), GetParam());
  for (int fd : {file, pipe_fds[0], pipe_fds[1]}) ::close(fd);
  ASSERT_TRUE(run) << run.error();
  std::map<std::string, std::set<std::string>> seen;
  std::istringstream lines(read_file(stub.home() + "/version-stub.seen"));
  for (std::string kind, value; lines >> kind >> value;) seen[kind].insert(value);
  EXPECT_EQ(seen["env"], (std::set<std::string>{"HOME", "LANG", "PATH"}));
  EXPECT_EQ(seen["fd"], (std::set<std::string>{"0", "1", "2"}));
  // In a namespace of its own it is the first process its supervisor started.
  if (isolated()) {
    EXPECT_EQ(seen["pid"], std::set<std::string>{"2"});
  }
}

TEST_P(CandidateRun, WhatItStartedHasEndedWhenTheAnswerComesWhateverItDid) {
  TempDir dir;
  const std::string candidate = candidate_in(dir);
  using std::chrono::milliseconds, std::chrono::seconds;
  const StubEnv::Vars answers = {{"CANTRELA_STUB_VERSION", "0.3.3"},
                                 {"CANTRELA_STUB_ESCAPE", "1"},
                                 {"CANTRELA_STUB_REPORT", "1"}};
  auto with = [&](StubEnv::Vars more) {
    StubEnv::Vars all = answers;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const std::string timed_out = "Arquivo baixado não iniciou: --version não respondeu em 1 s";
  const std::string refused = "Operation not permitted\n";
  struct Case {
    const char* what;
    StubEnv::Vars settings;
    std::chrono::milliseconds limit;
    std::string error;
    std::string parent;                             // what its steps against its supervisor came to, when it takes any
    std::chrono::milliseconds slack = seconds(10);  // beyond the limit (wide: a busy machine)
  } cases[] = {
      {"answers, leaving a child that left for a session of its own", answers, seconds(20), "", ""},
      {"hangs, with such a child", with({{"CANTRELA_STUB_HANG", "1"}}), milliseconds(1500), timed_out, ""},
      {"stops its supervisor, then answers", with({{"CANTRELA_STUB_PARENT", "stop"}}), seconds(20), "", refused},
      {"stops its supervisor, then hangs", with({{"CANTRELA_STUB_PARENT", "stop"}, {"CANTRELA_STUB_HANG", "1"}}),
       milliseconds(1500), timed_out, refused},
      {"kills its supervisor, then answers", with({{"CANTRELA_STUB_PARENT", "kill"}}), seconds(20), "", refused},
      {"kills its supervisor, then hangs", with({{"CANTRELA_STUB_PARENT", "kill"}, {"CANTRELA_STUB_HANG", "1"}}),
       milliseconds(1500), timed_out, refused},
      // The two ways out of the group-and-signal hold: its group joined and killed (only its own
      // run dies), and the supervisor made the owner of a socket's SIGKILL.
      {"joins its supervisor's group and kills that group", with({{"CANTRELA_STUB_PARENT", "join-kill"}}), seconds(20),
       "Arquivo baixado não iniciou: --version terminou pelo sinal 9", refused, seconds(1)},
      {"makes its supervisor the owner of a socket's SIGKILL, then answers", with({{"CANTRELA_STUB_PARENT", "sigio"}}),
       seconds(20), "", refused + refused, seconds(1)},
      {"makes its supervisor the owner of a socket's SIGKILL, then hangs",
       with({{"CANTRELA_STUB_PARENT", "sigio"}, {"CANTRELA_STUB_HANG", "1"}}), milliseconds(1500), timed_out,
       refused + refused, seconds(1)},
      {"stops its supervisor through ptrace, then hangs",
       with({{"CANTRELA_STUB_PARENT", "trace"}, {"CANTRELA_STUB_HANG", "1"}}), milliseconds(1500), timed_out, refused,
       seconds(1)},
      {"leaves 300 orphans in sessions of their own, half of them stopped, then answers",
       with({{"CANTRELA_STUB_FLOOD", "300"}}), seconds(20), "", ""},
      {"leaves 50 such orphans, then hangs", with({{"CANTRELA_STUB_FLOOD", "50"}, {"CANTRELA_STUB_HANG", "1"}}),
       milliseconds(1500), timed_out, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StubEnv stub(c.settings);
    auto start = std::chrono::steady_clock::now();
    auto run = check_version_run(candidate, "0.3.3", c.limit, GetParam());
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run ? "" : run.error(), c.error);
    EXPECT_EQ(running(candidate), std::vector<pid_t>{});
    // Nothing of the run's session: the candidate leads it, and nothing may leave it.
    const pid_t session = seen_host_pid(stub.home());
    ASSERT_GT(session, 0);
    EXPECT_EQ(in_session(session), std::vector<pid_t>{});
    EXPECT_LT(took, c.limit + c.slack);
    if (!c.parent.empty()) {
      EXPECT_EQ(read_file(stub.home() + "/version-stub.parent"), c.parent);
    }
  }
}

// Under either hold the candidate may not even probe whether it could signal the program.
TEST_P(CandidateRun, NeverReachesTheProgram) {
  TempDir dir;
  const std::string candidate = candidate_in(dir);
  StubEnv stub({{"CANTRELA_STUB_VERSION", "0.3.3"}, {"CANTRELA_STUB_PROGRAM", std::to_string(::getpid())}});
  auto run = check_version_run(candidate, "0.3.3", std::chrono::seconds(20), GetParam());
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(read_file(stub.home() + "/version-stub.program"), "Operation not permitted\n");
}

TEST_P(CandidateRun, ASupervisorStoppedOrKilledFromOutsideIsEndedAndTakesEverythingWithIt) {
  TempDir dir;
  const std::string candidate = candidate_in(dir);
  StubEnv stub({{"CANTRELA_STUB_VERSION", "0.3.3"},
                {"CANTRELA_STUB_ESCAPE", "1"},
                {"CANTRELA_STUB_HANG", "1"},
                {"CANTRELA_STUB_REPORT", "1"}});
  struct Case {
    const char* what;
    int signal;
    std::string error;
  } cases[] = {
      {"stopped", SIGSTOP, "Arquivo baixado não iniciou: --version não respondeu em 10 s"},
      {"killed", SIGKILL, "Arquivo baixado não iniciou: a verificação terminou antes do programa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Time enough for its three processes to be seen running on a busy machine.
    auto answer = std::async(std::launch::async, [&] {
      auto start = std::chrono::steady_clock::now();
      auto run = check_version_run(candidate, "0.3.3", std::chrono::seconds(10), GetParam());
      return std::make_pair(run ? std::string() : run.error(), std::chrono::steady_clock::now() - start);
    });
    // The candidate, its child that tried to leave, and the child it hangs with.
    ASSERT_TRUE(wait_until([&] { return running(candidate).size() == 3; })) << running(candidate).size();
    auto supervisor = supervisor_of_this_process();
    ASSERT_TRUE(supervisor);
    ::kill(*supervisor, c.signal);
    auto [error, took] = answer.get();
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(running(candidate), std::vector<pid_t>{});
    EXPECT_EQ(in_session(seen_host_pid(stub.home())), std::vector<pid_t>{});
    EXPECT_LT(took, std::chrono::seconds(20));
  }
}

TEST_P(CandidateRun, WhatItStartedEndsWhenTheProgramEnds) {
  TempDir dir;
  const std::string candidate = candidate_in(dir);
  StubEnv stub({{"CANTRELA_STUB_VERSION", "0.3.3"}, {"CANTRELA_STUB_ESCAPE", "1"}, {"CANTRELA_STUB_HANG", "1"}});
  // A program checking a release that hangs, itself killed in the middle.
  pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    (void)check_version_run(candidate, "0.3.3", std::chrono::minutes(5), GetParam());
    ::_exit(0);
  }
  // The candidate, its child that tried to leave, and the child it hangs with.
  bool started = wait_until([&] { return running(candidate).size() == 3; });
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  ASSERT_TRUE(started) << running(candidate).size() << " running";
  EXPECT_TRUE(wait_until([&] { return running(candidate).empty(); })) << running(candidate).size() << " left running";
}

// The namespace an ordinary user may make (where the system allows it) holds for one too: run as
// an ordinary user when these tests run as root.
TEST(CandidateRunAsAUser, AKilledSupervisorStillTakesEverythingWithIt) {
  TempDir dir;
  const std::string candidate = candidate_in(dir);
  StubEnv stub({{"CANTRELA_STUB_VERSION", "0.3.3"},
                {"CANTRELA_STUB_ESCAPE", "1"},
                {"CANTRELA_STUB_PARENT", "kill"},
                {"CANTRELA_STUB_REPORT", "1"}});
  fs::permissions(dir.path, fs::perms::all, fs::perm_options::add);
  fs::permissions(candidate, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                 fs::perms::group_read | fs::perms::others_read);
  fs::permissions(stub.home(), fs::perms::all, fs::perm_options::add);
  fs::permissions(stub.home() + "/version-stub.conf", fs::perms::others_read, fs::perm_options::add);
  pid_t user = ::fork();
  ASSERT_GE(user, 0);
  if (user == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(10);
    }
    auto run = check_version_run(candidate, "0.3.3", std::chrono::seconds(20));
    if (!run) ::_exit(11);
    std::string seen = read_file(stub.home() + "/version-stub.seen");
    bool first = seen.find("pid 2\n") != std::string::npos;
    ::_exit(namespaces_allowed() == first ? 0 : 12);
  }
  int status = 0;
  ::waitpid(user, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot become an ordinary user, 11: the run failed, 12: the hold differs";
  EXPECT_EQ(running(candidate), std::vector<pid_t>{});
}

// ---------------------------------------------------------------- leftovers of a killed run

TEST_F(Updater, LeftoversOfAKilledUpdateGoAtTheNextStart) {
  std::string bin = work.path + "/bin";
  fs::create_directory(bin);
  write_file(bin + "/projecao-cantrela", "program");
  write_file(bin + "/.projecao-cantrela-update-123", "half a program");
  write_file(bin + "/notas.txt", "mine");
  fs::create_symlink(bin + "/notas.txt", bin + "/.projecao-cantrela-update-9");
  fs::create_directory(tmp.path + "/cantrela-update-aaaaaa");
  write_file(tmp.path + "/cantrela-update-aaaaaa/chorel-update.dmg.part", "half an image");
  fs::create_directory(tmp.path + "/cantrela-update-bbbbbb");
  write_file(tmp.path + "/cantrela-update-bbbbbb/chorel-update.dmg", "an image");
  fs::create_directory(tmp.path + "/cantrela-update-cccccc");
  write_file(tmp.path + "/cantrela-update-cccccc/outro", "not ours");
  fs::create_directory(tmp.path + "/cantrela-update-empty");
  fs::create_directory(tmp.path + "/outra-pasta");

  EXPECT_EQ(remove_update_leftovers(bin), 4u);
  EXPECT_EQ(tmp.entries(), (std::vector<std::string>{"cantrela-update-cccccc", "outra-pasta"}));
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(bin)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".projecao-cantrela-update-9", "notas.txt", "projecao-cantrela"}));
  EXPECT_EQ(read_file(bin + "/notas.txt"), "mine");
}

}  // namespace

// The program's other threads allocate all the time; a run started in the middle of that still
// starts (a supervisor copied while one of them held the allocator's lock must not wait on it).
TEST_P(CandidateRun, StartsWhileOtherThreadsAllocate) {
  TempDir dir;
  const std::string candidate = candidate_in(dir);
  StubEnv stub({{"CANTRELA_STUB_VERSION", "0.3.3"}, {"CANTRELA_STUB_EXIT", "0"}});
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < 3; ++i) {
    busy.emplace_back([&] {
      while (!stop) {
        std::vector<std::string> v;
        for (int k = 0; k < 64; ++k) v.emplace_back(static_cast<size_t>(100 + k * 37), 'x');
      }
    });
  }
  int failed = 0;
  std::string last_error;
  for (int i = 0; i < 100; ++i) {
    auto run = check_version_run(candidate, "0.3.3", std::chrono::seconds(5), GetParam());
    if (!run) {
      ++failed;
      last_error = run.error();
    }
  }
  stop = true;
  for (auto& t : busy) t.join();
  EXPECT_EQ(failed, 0) << last_error;
}
