// The set-up step with a window system in memory: its lines, the main window's size and icon,
// the projection window closing with the main one, the handshake listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "lib/icon.hpp"
#include "lib/setup.hpp"
#include "shell/common/embedded.hpp"
#include "support/capture.hpp"
#include "support/fake_host.hpp"
#include "support/test_home.hpp"

using namespace cantrela;
using cantrela::testing::Capture;
using cantrela::testing::FakeHost;
using cantrela::testing::TempHome;

namespace {

// Raw bytes of the PNG fixture. The tests use both the content and its size, since the step prints
// the byte count before it decodes anything.
std::string favicon() {
  return cantrela::testing::read_file(cantrela::testing::source_dir() + "/tests/fixtures/bridge-page/favicon.png");
}

struct SetupRun {
  FakeHost host;
  TaskPool pool;
  // Built from host and pool, so it has to stand below them: members are initialised in
  // declaration order and destroyed in reverse, and app must not outlive either.
  App app{host, pool};
  std::string output;
  Status status;

  // Prepares the states, builds a window labelled "main" unless told not to, then runs the step
  // once and keeps its status and printed text for the test to examine.
  void run(const SetupInputs& in, bool with_main = true) {
    manage_startup_states(app.states(), std::make_shared<Guarded<ActionLog>>());
    if (with_main) {
      WindowSpec main;
      main.label = "main";
      (void)host.build_window(main, nullptr);
    }
    // Capturing starts only after the window is built, so output holds what the step itself
    // printed and nothing from the preparation.
    Capture printed;
    status = run_setup_step(app, in);
    output = printed.text();
  }
  // Lines of the output that do not come from the database steps.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < output.size()) {
      size_t end = output.find('\n', start);
      std::string line = output.substr(start, end - start);
      if (!line.starts_with("[db]") && !line.starts_with("[migrations]")) out.push_back(line);
      start = end + 1;
    }
    return out;
  }
};

}  // namespace

TEST(SetupStep, FitsTheMainWindowGivesItTheIconAndListens) {
  TempHome home;
  SetupRun s;
  // 1920x1080 at scale 1.5 is 1280x720 in logical units, and the window takes 1200x720 of it. The
  // other monitor would give the same sizes, so only the "scale 1.50" in the expected line tells
  // that the primary one was chosen.
  s.host.primary = PlatformMonitor{"DUMMY1", 1920, 1080, 1.5, 1280, 0};
  s.host.monitors = {PlatformMonitor{"DUMMY0", 1280, 720, 1, 0, 0}, *s.host.primary};
  std::string icon = favicon();
  // The empty last value means that no icon was made beforehand, so the step decodes and resizes
  // the bytes itself.
  s.run({icon, true, {}});
  ASSERT_TRUE(s.status.ok()) << s.status.error();
  EXPECT_EQ(s.lines(), (std::vector<std::string>{
                           "[setup] Tela: 1280x720 (scale 1.50) → Janela: 1200x720",
                           "Icon bytes length: " + std::to_string(icon.size()),
                           "Icon resized for taskbar: 128x128",
                           "Icon set successfully on main window",
                       }));
  const auto& main = s.host.windows.at("main");
  EXPECT_EQ(main.width, 1200);
  EXPECT_EQ(main.height, 720);
  EXPECT_TRUE(main.centered);
  ASSERT_TRUE(main.icon);
  EXPECT_EQ(main.icon->width, 128u);
  // Four bytes per pixel, so 128 x 128 x 4 = 65536 bytes.
  EXPECT_EQ(main.icon->pixels.size(), 128u * 128 * 4);
  EXPECT_NE(s.app.try_state<DbState>(), nullptr);
  ASSERT_EQ(s.host.listeners.size(), 2u);
  EXPECT_EQ(s.host.listeners[0].first, "projection-painted");
  EXPECT_EQ(s.host.listeners[1].first, "projection-ready");
}

TEST(SetupStep, MonitorChoiceAndNoMonitor) {
  {
    TempHome home;
    SetupRun s;  // no primary: the first listed
    // The first monitor gives 1024x768 at scale 1. The second would be 1440x900 after dividing by
    // 2, so the expected line also shows that size or scale plays no part in the choice.
    s.host.monitors = {PlatformMonitor{"A", 1024, 768, 1, 0, 0}, PlatformMonitor{"B", 2880, 1800, 2, 1024, 0}};
    s.run({favicon(), true, {}});
    EXPECT_EQ(s.lines().front(), "[setup] Tela: 1024x768 (scale 1.00) → Janela: 1024x768");
  }
  {
    TempHome home;
    SetupRun s;  // none at all: the window keeps its size
    s.run({favicon(), true, {}});
    ASSERT_TRUE(s.status.ok());
    // With no monitor the "[setup]" line is missing altogether, so the icon's line comes first.
    // Calling rfind with position 0 tests for a prefix.
    EXPECT_EQ(s.lines().front().rfind("Icon bytes length", 0), 0u);
    EXPECT_EQ(s.host.windows.at("main").width, 0);
  }
}

TEST(SetupStep, TheMainWindowKeepsItsFrameOnTheScreen) {
  TempHome home;
  SetupRun s;
  s.host.primary = PlatformMonitor{"DUMMY0", 1280, 720, 1, 0, 0};
  // The room is smaller than the monitor: the usual width of 1200 fits within 1278, but the height
  // of 720 is cut to 695.
  s.host.room = Room{1278, 695};
  s.run({favicon(), true, {}});
  ASSERT_TRUE(s.status.ok()) << s.status.error();
  EXPECT_EQ(s.lines().front(), "[setup] Tela: 1280x720 (scale 1.00) → Janela: 1200x695");
  const auto& main = s.host.windows.at("main");
  EXPECT_EQ(main.width, 1200);
  EXPECT_EQ(main.height, 695);
  EXPECT_TRUE(main.centered);
}

TEST(SetupStep, IconProblemsAreOneLineEach) {
  {
    TempHome home;
    SetupRun s;
    // The text is 9 bytes long, which is the count printed before decoding fails. A bad icon costs
    // a line of output but leaves the step's status ok.
    s.run({"not a png", false, {}});
    ASSERT_TRUE(s.status.ok());
    auto lines = s.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Icon bytes length: 9");
    EXPECT_EQ(lines[1].rfind("Failed to load icon from memory: ", 0), 0u) << lines[1];
  }
  {
    TempHome home;
    SetupRun s;
    // The missing window is noticed only after the icon has been decoded and resized, so those
    // lines are still printed first.
    s.run({favicon(), false, {}}, /*with_main=*/false);
    EXPECT_EQ(s.lines(), (std::vector<std::string>{"Icon bytes length: " + std::to_string(favicon().size()),
                                                   "Icon resized for taskbar: 128x128",
                                                   "Default icon info: no default icon", "Main window not found!"}));
  }
  {
    TempHome home;
    SetupRun s;
    s.host.fail["set_icon"] = "sem ícone";
    s.run({favicon(), true, {}});
    EXPECT_EQ(s.lines().back(), "Failed to set icon: sem ícone");
  }
}

// The start makes both icons from one decoding, beside its other work; the step sets the one
// it is handed.
TEST(SetupStep, IconsMadeBeforehand) {
  WindowIcons made = make_window_icons(favicon());
  ASSERT_TRUE(made.default_icon && made.main_icon);
  EXPECT_EQ(made.default_icon->width, 32u);
  EXPECT_EQ(made.default_icon->pixels.size(), 32u * 32 * 4);
  // Comparing every pixel with a direct decode and resize shows that an icon made beforehand is
  // the same picture the step would have made.
  EXPECT_EQ(made.main_icon->pixels, resize_lanczos3(*decode_png_rgba(favicon()), 128, 128).pixels);
  {
    TempHome home;
    SetupRun s;
    s.run({favicon(), true, made.main_icon});
    ASSERT_TRUE(s.host.windows.at("main").icon);
    EXPECT_EQ(s.host.windows.at("main").icon->pixels, made.main_icon->pixels);
    EXPECT_EQ(s.lines().back(), "Icon set successfully on main window");
  }
  WindowIcons unreadable = make_window_icons("not a png");
  ASSERT_FALSE(unreadable.default_icon || unreadable.main_icon);
  // The decoder's text is carried through unchanged, because the step prints it after its own
  // prefix when it is handed this failed result.
  EXPECT_EQ(unreadable.main_icon.error(), decode_png_rgba("not a png").error());
  {
    TempHome home;
    SetupRun s;
    s.run({"not a png", false, unreadable.main_icon});
    EXPECT_EQ(s.lines().back(), "Failed to load icon from memory: " + unreadable.main_icon.error());
    EXPECT_FALSE(s.host.windows.at("main").icon);
  }
}

TEST(SetupStep, ClosingTheMainWindowClosesTheProjectionWindow) {
  TempHome home;
  SetupRun s;
  s.run({favicon(), true, {}});
  // Built after the step has run: the closing rule must reach a projection window that did not
  // exist when the step was carried out.
  WindowSpec projection;
  projection.label = "projection";
  ASSERT_TRUE(s.host.build_window(projection, nullptr).ok());

  s.host.close_by_user("projection");  // alone: the main window stays
  EXPECT_TRUE(s.host.has_window("main"));
  // Closing removed the projection window, so it is built again for the second half, where the
  // main window is the one closed.
  ASSERT_TRUE(s.host.build_window(projection, nullptr).ok());
  s.host.close_by_user("main");
  EXPECT_FALSE(s.host.has_window("projection"));
  EXPECT_FALSE(s.host.has_window("main"));
}

TEST(SetupStep, DatabaseFailureIsTheStepsError) {
  TempHome home;
  // A regular file under the folder's name makes creating the directory fail, which stops the step
  // before DbState is registered or any listener is added.
  cantrela::testing::write_file(home.path() + "/.cantrela", "a file where the folder goes");
  SetupRun s;
  s.run({favicon(), true, {}});
  ASSERT_FALSE(s.status.ok());
  EXPECT_EQ(s.status.error().rfind("Erro ao garantir existência do banco: Erro ao criar diretório ", 0), 0u)
      << s.status.error();
  EXPECT_EQ(s.app.try_state<DbState>(), nullptr);
  EXPECT_TRUE(s.host.listeners.empty());
}

// A start after a run killed in the middle of copying the clock picture, of making a thumbnail
// and of downloading a recording: what those left goes, once older than any write under way.
TEST(SetupStep, AStartClearsWhatAKilledRunLeft) {
  TempHome home;
  namespace fs = std::filesystem;
  const std::string dir = home.app_dir();
  for (const char* sub : {"/thumbnails", "/audio_cache"}) fs::create_directories(dir + sub);
  const std::vector<std::string> left = {
      dir + "/clock-bg.jpg.tmp-9f8e7d6c5b4a3921",
      dir + "/thumbnails/0123456789abcdef.jpg.tmp-0a1b2c3d4e5f6a7b",
      dir + "/thumbnails/0123456789abcdef.jpg",  // its picture is gone
      dir + "/audio_cache/0123456789abcdef.mp3.part-5d1c0f4e-0000-4000-8000-000000000000",
  };
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const auto& f : left) {
    cantrela::testing::write_file(f, std::string(4096, 'x'));
    // The age is set after writing, because writing stamps the file with the current time and a
    // fresh file could pass for a write still under way.
    fs::last_write_time(f, old);
  }
  SetupRun s;
  s.run({favicon(), true, {}});
  ASSERT_TRUE(s.status.ok()) << s.status.error();
  // The files may still be there when the step returns, so the test polls every 10 ms. The 30
  // seconds only limit how long a failure takes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto any_left = [&] {
    return std::any_of(left.begin(), left.end(), [](const std::string& f) { return fs::exists(f); });
  };
  while (any_left() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (const auto& f : left) EXPECT_FALSE(fs::exists(f)) << f;
}

TEST(Icon, LanczosResizeKeepsFlatColourAndSize) {
  // The width shrinks by 4 and the height by 2, so both directions are resampled with different
  // factors. A flat colour must come out exact, without drift from rounding the weights.
  RgbaImage img{512, 256, {}};
  for (uint32_t i = 0; i < 512u * 256; ++i) img.pixels.insert(img.pixels.end(), {200, 40, 10, 255});
  RgbaImage out = resize_lanczos3(img, 128, 128);
  ASSERT_EQ(out.pixels.size(), 128u * 128 * 4);
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    ASSERT_EQ(out.pixels[i], 200);
    ASSERT_EQ(out.pixels[i + 3], 255);
  }
  // A hard edge stays where it was.
  RgbaImage half{8, 8, {}};
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) half.pixels.insert(half.pixels.end(), {uint8_t(x < 4 ? 0 : 255), 0, 0, 255});
  // Eight columns become four: the first two should be dark and the last two red. The checks read
  // the red byte of the outermost columns, at offsets 0 and 12, and leave 20 levels for the
  // filter's ripple near the edge.
  RgbaImage small = resize_lanczos3(half, 4, 4);
  EXPECT_LT(small.pixels[0], 20);
  EXPECT_GT(small.pixels[3 * 4], 235);
}
