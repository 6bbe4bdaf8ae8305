// The application definition: identity and window, the access-control table resolved from the
// manifests, the embedded files and the app scheme's lookup.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/build_info.hpp"
#include "shell/common/definition.hpp"
#include "support/test_home.hpp"

using namespace cantrela;
namespace fs = std::filesystem;

namespace {

// Takes what lies between "plugin:", seven characters long, and the bar. In plugin:fs|read_file
// the bar is at 9, so two characters from 7 on give "fs".
std::string plugin_of(const std::string& key) { return key.substr(7, key.find('|') - 7); }

// File scopes name a path, opener scopes a url. Order and repeated entries are kept, so the tests
// can compare the list exactly.
std::vector<std::string> scope_paths(const Scope& s) {
  std::vector<std::string> out;
  for (const auto& e : s.allow) out.push_back(e.contains("path") ? e["path"] : e["url"]);
  return out;
}

// gtest's ASSERT macros need a function that returns void, so failures are recorded with EXPECT. A
// capability that does not resolve comes back as an empty table, and the caller's own checks then
// fail too.
AclTable resolve(const std::string& capability, const std::string& platform) {
  auto manifests = parse_manifests(manifests_json());
  EXPECT_TRUE(manifests.ok()) << manifests.error();
  auto table = resolve_capability(*manifests, capability, platform);
  EXPECT_TRUE(table.ok()) << table.error();
  return table.ok() ? *table : AclTable{};
}

// The permissions are pasted in as they are, so callers pass them already quoted and separated by
// commas.
std::string capability_with(const std::string& permissions) {
  return R"({"identifier":"t","local":true,"windows":["main","projection"],"permissions":[)" + permissions + "]}";
}

}  // namespace

TEST(Acl, TheTemplateCapabilityResolvesToTheKnownTable) {
  AclTable t = resolve(cantrela::testing::read_file(cantrela::testing::source_dir() +
                                                    "/tests/fixtures/acl/template-capability.json"),
                       "macos");
  EXPECT_EQ(t.allowed.size(), 128u);
  // Grants outnumber commands because several permissions may allow the same command, and each
  // adds a grant of its own. The pairs below add up to these two totals, 128 commands and 167
  // grants.
  EXPECT_EQ(t.grant_count(), 167u);
  EXPECT_TRUE(t.denied.empty());
  std::map<std::string, std::pair<int, int>> per_plugin;
  for (const auto& [key, grants] : t.allowed) {
    // The first number counts the commands of a plugin, the second the grants over all of them.
    per_plugin[plugin_of(key)].first++;
    per_plugin[plugin_of(key)].second += static_cast<int>(grants.size());
  }
  std::map<std::string, std::pair<int, int>> expected = {
      {"app", {8, 8}},    {"dialog", {3, 5}},  {"event", {4, 10}},  {"fs", {8, 11}},      {"image", {5, 5}},
      {"menu", {22, 22}}, {"opener", {2, 2}},  {"path", {8, 8}},    {"process", {2, 2}},  {"resources", {1, 1}},
      {"tray", {12, 12}}, {"updater", {4, 4}}, {"webview", {5, 5}}, {"window", {44, 72}},
  };
  EXPECT_EQ(per_plugin, expected);

  const auto& read_file = t.allowed.at("plugin:fs|read_file");
  ASSERT_EQ(read_file.size(), 2u);
  // Of the two grants, one has no scope of its own. The other refers by number to an entry in
  // command_scopes, where the paths are kept.
  EXPECT_FALSE(read_file[0].scope);
  ASSERT_EQ(read_file[1].scope, 1);
  EXPECT_EQ(scope_paths(t.command_scopes.at(1)),
            (std::vector<std::string>{"$HOME/.cantrela/**", "$LOCALDATA/cantrela/**"}));
  EXPECT_EQ(t.command_scopes.size(), 1u);
  // Global scopes belong to the whole plugin, not to one command. The lists of all the permissions
  // are put one after the other without removing duplicates, which is why $APPCONFIG and others
  // appear twice.
  EXPECT_EQ(scope_paths(t.global_scopes.at("fs")),
            (std::vector<std::string>{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG", "$APPCONFIG",
                                      "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**",
                                      "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**", "$HOME", "$HOME/**"}));
  EXPECT_EQ(scope_paths(t.global_scopes.at("opener")),
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_EQ(t.allowed.count("plugin:opener|open_path"), 0u);
}

TEST(Acl, DefaultSets) {
  // A set name stands for many permissions, possibly through further sets, and all of them are
  // followed down to single grants.
  EXPECT_EQ(resolve(capability_with(R"("core:default")"), "macos").grant_count(), 92u);

  // The file plugin's own default: its platform-limited denial applies on Linux only.
  AclTable mac = resolve(capability_with(R"("fs:default")"), "macos");
  EXPECT_EQ(mac.allowed.size(), 7u);
  EXPECT_EQ(mac.grant_count(), 8u);
  // The one command here with two grants: six others with one each make up the 8.
  EXPECT_EQ(mac.allowed.at("plugin:fs|read_text_file_lines_next").size(), 2u);
  EXPECT_EQ(mac.global_scopes.at("fs").allow.size(), 15u);
  EXPECT_TRUE(mac.global_scopes.at("fs").deny.empty());
  AclTable linux_table = resolve(capability_with(R"("fs:default")"), "linux");
  // Same capability as for macOS above, only the platform differs, and the denied paths now appear
  // in the scope.
  EXPECT_EQ(linux_table.global_scopes.at("fs").deny.size(), 9u);

  AclTable writes = resolve(capability_with(R"("fs:allow-write-file")"), "linux");
  EXPECT_EQ(writes.allowed.size(), 3u);  // write_file, open, write
  // A permission that only widens a scope allows no command by itself.
  EXPECT_EQ(resolve(capability_with(R"("fs:scope-home-recursive")"), "linux").allowed.size(), 0u);
  // Two permissions lead to the same command, which then holds two grants rather than two entries
  // in the table.
  EXPECT_EQ(resolve(capability_with(R"("dialog:allow-ask","dialog:allow-confirm")"), "linux")
                .allowed.at("plugin:dialog|message")
                .size(),
            2u);
}

TEST(Acl, TheProgramsTable) {
  // The reference holds whether the authority is returned by reference or by value: binding to a
  // member of a temporary keeps the whole temporary alive.
  const AclTable& t = build_acl_authority().table;
  struct Case {
    const char* key;
    const char* window;
    bool allowed;
  } cases[] = {
      {"plugin:window|set_focus", "main", true},
      {"plugin:window|set_focus", "projection", true},
      {"plugin:window|set_focus", "other", false},
      {"plugin:event|emit", "other", false},
      {"plugin:window|set_always_on_bottom", "main", false},
      {"plugin:webview|create_webview_window", "main", true},
      {"plugin:window|outer_position", "projection", true},
      {"plugin:dialog|open", "main", true},
      {"plugin:fs|read_file", "main", true},
      {"plugin:fs|write_text_file", "main", false},
      {"plugin:fs|write_file", "main", false},
      {"plugin:fs|remove", "projection", false},
      {"plugin:fs|read_dir", "main", false},
      {"plugin:fs|read_text_file", "main", false},
      {"plugin:opener|open_url", "main", true},
      {"plugin:opener|open_path", "main", false},
      {"plugin:process|restart", "main", true},
      {"plugin:updater|download_and_install", "main", true},
      {"plugin:nothing|here", "main", false},
  };
  for (const auto& c : cases) {
    // The last argument says whether the page is one of ours; it is true for all of these cases.
    AclDecision d = check_acl(t, c.key, c.window, c.window, true);
    EXPECT_EQ(d.allowed, c.allowed) << c.key << " from " << c.window;
    if (!c.allowed) {
      // The text is the same whether the command is unknown, known but not granted, or granted to
      // other windows only.
      EXPECT_EQ(d.error, std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
  // A page that is not one of ours matches no grant.
  EXPECT_FALSE(check_acl(t, "plugin:window|set_focus", "main", "main", false).allowed);

  AclDecision read = check_acl(t, "plugin:fs|read_file", "main", "main", true);
  // The decision carries the scopes themselves, not their numbers, so a caller needs no second
  // look into the table.
  ASSERT_EQ(read.command_scopes.size(), 1u);
  EXPECT_EQ(scope_paths(read.command_scopes[0]),
            (std::vector<std::string>{"$HOME/.cantrela/**", "$LOCALDATA/cantrela/**"}));
  // The program gives read_file its paths through the command alone. A path here would apply to
  // the fs plugin as a whole.
  EXPECT_TRUE(read.global_scope.allow.empty());
  EXPECT_EQ(scope_paths(check_acl(t, "plugin:opener|open_url", "main", "main", true).global_scope).size(), 4u);

  // Adds one for each key of the fs plugin. As read_file is allowed above, a count of 1 means that
  // no other file command is.
  size_t fs_keys = 0;
  for (const auto& [key, grants] : t.allowed) fs_keys += plugin_of(key) == "fs";
  EXPECT_EQ(fs_keys, 1u);
  EXPECT_EQ(t.allowed.size(), 121u);
}

TEST(Definition, Values) {
  AppDefinition d = build_definition(embedded_files());
  EXPECT_EQ(d.product_name, "Projeção Cantrela");
  EXPECT_EQ(d.version, "0.3.2");
  EXPECT_EQ(d.identifier, "app.cantrela.projecao");
  EXPECT_EQ(d.package.version.major, 0u);
  EXPECT_EQ(d.package.version.minor, 3u);
  EXPECT_EQ(d.package.version.patch, 2u);
  EXPECT_EQ(d.package.package_name, "projecao-cantrela");
  ASSERT_EQ(d.windows.size(), 1u);
  const WindowSpec& main = d.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Cantrela.app");
  EXPECT_EQ(main.width, 1200);
  EXPECT_EQ(main.height, 800);
  EXPECT_TRUE(main.center);
  EXPECT_FALSE(main.maximizable);
  EXPECT_TRUE(main.resizable && main.visible && main.decorations && main.focus);
  EXPECT_EQ(d.security.asset_scope, (std::vector<std::string>{"$HOME/.cantrela/**", "$LOCALDATA/cantrela/**"}));
  // An empty address, seen by its first character being the terminator, must give no endpoint at
  // all rather than a list with one empty entry.
  if (*release_manifest_url()) EXPECT_EQ(d.updater.endpoints, std::vector<std::string>{release_manifest_url()});
  else EXPECT_TRUE(d.updater.endpoints.empty());
  EXPECT_EQ(d.updater.pubkey, update_public_key());
  EXPECT_EQ(d.updater.pubkey.size(), 152u);
  EXPECT_EQ(d.updater.windows_install_mode, "passive");
}

TEST(Definition, SemanticVersions) {
  // Exactly three numbers are required, without leading zeros, so 01.3.2 fails. A hyphen must be
  // followed by a pre-release, so 0.3.2- fails too.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"0.3.2", true},   {"1.0.0-rc.1+build.5", true},
               {"0.3", false},    {"0.3.2.1", false},
               {"01.3.2", false}, {"0.3.x", false},
               {"0.3.2-", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text).ok(), c.ok) << c.text;
  auto v = parse_semver("1.0.0-rc.1+build.5");
  // The hyphen and the plus sign only separate the parts and belong to neither.
  EXPECT_EQ(v->pre_release, "rc.1");
  EXPECT_EQ(v->build, "build.5");
}

// The policy stands twice, in the page's meta tag and in the constant sent with it. The test ties
// them together, so a change to one has to be made in the other.
TEST(Definition, ThePagesPolicyIsTheOneSentWithIt) {
  auto index = embedded_files().get("/index.html");
  ASSERT_TRUE(index);
  // The match only points into the text it was made from, so index has to stay alive until the
  // last check.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*index, m, std::regex(R"(Content-Security-Policy"\s+content="([^"]*)\")")));
  EXPECT_EQ(m[1].str(), kContentSecurityPolicy);
}

TEST(EmbeddedFiles, EveryFileOfTheFrontEndComesBackWhole) {
  fs::path root = CANTRELA_EMBEDDED_DIR;
  EmbeddedStore store = embedded_files();
  size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    ++count;
    // Keys start with a slash and use forward slashes on every platform, like the paths of
    // requests.
    std::string key = "/" + fs::relative(e.path(), root).generic_string();
    auto bytes = store.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, cantrela::testing::read_file(e.path())) << key;
  }
  // Each file on disk was found above, so equal counts also rule out entries in the store that
  // have no file.
  EXPECT_EQ(store.size(), count);
  EXPECT_FALSE(store.get("/nothing.js"));
}

namespace {

// A small table made the way the build makes it.
struct TestStore {
  // Owns the characters that the entries point to. A copied TestStore would have entries pointing
  // into the original, so it is used in place.
  std::vector<std::string> keys;
  std::vector<EmbeddedEntry> entries;
  std::string blob;
  explicit TestStore(std::map<std::string, std::string> files, bool damage_last = false) {
    for (auto& [key, raw] : files) {
      // Holds the room available before the call and the compressed length after it, hence the
      // resize that follows.
      size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
      std::string out(size, '\0');
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                            reinterpret_cast<const uint8_t*>(raw.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data()));
      out.resize(size);
      keys.push_back(key);
      // The values after the key are the offset in the blob, the compressed length and the
      // original length. The key stays null for now, because keys may still grow and move its
      // strings.
      entries.push_back({nullptr, blob.size(), out.size(), raw.size()});
      blob += out;
    }
    // Only now is keys complete, so the pointers to its strings stay valid.
    for (size_t i = 0; i < keys.size(); ++i) entries[i].key = keys[i].c_str();
    // Flips bits in the first two bytes of the last compressed entry. The map is walked in key
    // order, so "last" is the greatest key, not the one written last in the test.
    if (damage_last) blob[entries.back().offset] ^= 0x5A, blob[entries.back().offset + 1] ^= 0x3C;
  }
  // The store is handed pointers into this object, so the object has to outlive it.
  EmbeddedStore store() const {
    return EmbeddedStore(entries.data(), entries.size(), reinterpret_cast<const unsigned char*>(blob.data()));
  }
};

}  // namespace

TEST(AppScheme, RequestPathsToFiles) {
  TestStore t({{"/index.html", "<!doctype html>index"},
               {"/assets/index-abc.js", "export {}"},
               {"/assets/style.css", "body{}"},
               {"/about.html", "<html>about"},
               {"/docs/index.html", "<html>docs"},
               {"/café.txt", "com acento"},
               {"/backgrounds/bg-song.png", "\x89PNG\r\n\x1a\n...."}});
  // A path is tried as it stands, then with .html, then as a folder with index.html; if nothing
  // fits, the main page answers. So /about finds /about.html, /docs finds /docs/index.html, and
  // /projection gets /index.html.
  struct Case {
    const char* path;
    const char* key;
    const char* mime;
  } cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/projection", "/index.html", "text/html"},
      {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
      {"/assets/style.css", "/assets/style.css", "text/css"},
      {"/about", "/about.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/caf%C3%A9.txt", "/café.txt", "text/plain"},
      {"/Index.html", "/index.html", "text/html"},  // exact match only, then the page
      {"/backgrounds/bg-song.png", "/backgrounds/bg-song.png", "image/png"},
  };
  for (const auto& c : cases) {
    auto r = resolve_app_path(t.store(), c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->key, c.key) << c.path;
    EXPECT_EQ(r->mime, c.mime) << c.path;
  }
  EXPECT_EQ(resolve_app_path(t.store(), "/assets/index-abc.js")->bytes, "export {}");
}

TEST(AppScheme, DamagedOrMissingPages) {
  // /index.html sorts after /app.js, so it is the entry that gets damaged, and /app.js still reads
  // well.
  TestStore damaged({{"/app.js", "x"}, {"/index.html", "<html>page, the last entry"}}, true);
  EXPECT_FALSE(damaged.store().get("/index.html"));
  // An unknown path falls back to the main page, and that cannot be unpacked, so there is no
  // answer at all.
  EXPECT_FALSE(resolve_app_path(damaged.store(), "/nothing"));
  EXPECT_EQ(resolve_app_path(damaged.store(), "/app.js")->bytes, "x");
  TestStore no_index(std::map<std::string, std::string>{{"/app.js", "x"}});
  EXPECT_FALSE(resolve_app_path(no_index.store(), "/"));
}

TEST(AppScheme, TextHelpers) {
  // %41 and %2f are decoded, in either letter case; %zz is not hexadecimal and %4 is cut short, so
  // both stay as written.
  EXPECT_EQ(percent_decode("%41%2f%zz%4"), "A/%zz%4");
  // The literal is split because a b right after \xff would be read as part of the hex escape. The
  // lone 0xff becomes one replacement character, the valid é stays, and the encoded surrogate ED
  // A0 80 becomes three, one for each byte.
  EXPECT_EQ(lossy_utf8("a\xff"
                       "b\xc3\xa9\xed\xa0\x80"),
            "a\xEF\xBF\xBD"
            "b\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // Without an extension the content decides: a doctype here, the opening bytes of a JPEG on the
  // next line.
  EXPECT_EQ(mime_type("/x/unknown", "<!DOCTYPE html><p>"), "text/html");
  EXPECT_EQ(mime_type("/x/unknown", "\xff\xd8\xff\xe0"), "image/jpeg");
  EXPECT_EQ(mime_type("/x/song.MP3"), "audio/mpeg");
  // The dot belongs to the folder, so the name has no extension, and with no content given either,
  // the general binary type is left.
  EXPECT_EQ(mime_type("/x.y/noext"), "application/octet-stream");
}
