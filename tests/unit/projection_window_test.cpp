// The window commands against a window system in memory: the monitor list, building the
// projection window in advance, hiding it, resetting it, and what its destruction announces.
#include <gtest/gtest.h>

#include <future>

#include "db/settings.hpp"
#include "lib/dispatcher.hpp"
#include "lib/monitors.hpp"
#include "lib/projection.hpp"
#include "lib/setup.hpp"
#include "projection_harness.hpp"
#include "support/fake_host.hpp"
#include "support/test_home.hpp"

using namespace cantrela;
using cantrela::testing::FakeHost;
using cantrela::testing::TempHome;

using cantrela::testing::Harness;
using cantrela::testing::mon;

// The name falls back to "monitor-" plus the zero-based index, while the label counts from one, so
// index 2 gives "monitor-2" and "Monitor 3". A handle-like name ("0x4a2b") or a display device
// path is kept as the name but replaced by the number in the label. Near misses such as "0" stay
// in the label. Sizes are the physical ones: at scale 2 the label still says 2880x1800.
TEST(Monitors, NamesAndLabels) {
  struct Case {
    PlatformMonitor m;
    size_t index;
    std::string name, label;
  } cases[] = {
      {mon(std::nullopt, 1920, 1080, 0, 0), 0, "monitor-0", "Monitor 1 (1920x1080)"},
      {mon(std::nullopt, 1280, 720, 1920, 0), 2, "monitor-2", "Monitor 3 (1280x720)"},
      {mon("0x4a2b", 1920, 1080, 0, 0), 2, "0x4a2b", "Monitor 3 (1920x1080)"},
      {mon("\\\\.\\DISPLAY1", 1920, 1080, 0, 0), 0, "\\\\.\\DISPLAY1", "Monitor 1 (1920x1080)"},
      {mon("\\\\.", 800, 600, 0, 0), 1, "\\\\.", "\\\\. (800x600)"},
      {mon("0", 800, 600, 0, 0), 1, "0", "0 (800x600)"},
      {mon("HDMI-1", 2880, 1800, -2880, 0, 2), 1, "HDMI-1", "HDMI-1 (2880x1800)"},
  };
  for (const auto& c : cases) {
    Json info = monitor_info(c.m, c.index);
    EXPECT_EQ(info["name"], c.name);
    EXPECT_EQ(info["label"], c.label);
  }
}

TEST(GetMonitors, ListsEveryMonitorInPlatformOrder) {
  TempHome home;
  Harness t;
  t.host.monitors = {mon("DUMMY0", 1280, 720, 0, 0), mon("HDMI-1", 2880, 1800, -2880, 0, 2)};
  Reply r = t.call("get_monitors");
  ASSERT_TRUE(r.ok) << r.error;
  // Comparing the dumped text rather than the values also pins the order of the keys and the scale
  // being written as a float (1.0).
  EXPECT_EQ(r.value.dump(),
            R"j([{"name":"DUMMY0","label":"DUMMY0 (1280x720)","width":1280,"height":720,"scale_factor":1.0,)j"
            R"j("position_x":0,"position_y":0},{"name":"HDMI-1","label":"HDMI-1 (2880x1800)","width":2880,)j"
            R"j("height":1800,"scale_factor":2.0,"position_x":-2880,"position_y":0}])j");

  // No monitors is a successful reply with an empty array; only a failure of the host itself turns
  // into an error, passed on word for word.
  t.host.monitors.clear();
  EXPECT_EQ(t.call("get_monitors").value, Json::array());
  t.host.monitor_error = "sem tela";
  Reply failed = t.call("get_monitors");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "sem tela");
}

TEST(PrewarmProjection, BuildsTheHiddenWindowOnTheLastProjectedMonitor) {
  TempHome home;
  Harness t;
  // The second monitor has scale 2, which tells the two units apart: the log line reports the
  // physical 3840x2160 at 2560, while the window is defined as 1920x1080 at 1280.
  t.host.monitors = {mon("DUMMY0", 1280, 720, 0, 0), mon("DUMMY1", 3840, 2160, 2560, 0, 2)};
  t.set("last_projected_monitor", "DUMMY1");
  Reply r = t.call("prewarm_projection");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(t.output,
            "[projection] prewarm: criando janela pré-aquecida\n"
            "[projection] Pré-aquecendo projeção no monitor 'DUMMY1' em (2560, 0), tamanho 3840x2160\n"
            "[projection] prewarm: janela construída com sucesso\n"
            "[projection] Janela de projeção pré-aquecida (invisível)\n");
  const auto& w = t.host.windows.at("projection");
  EXPECT_EQ(w.def.url, "index.html#/projection");
  EXPECT_EQ(w.def.title, "Cantrela.app — Projeção");
  EXPECT_FALSE(w.def.visible);
  EXPECT_FALSE(w.def.resizable);
  EXPECT_FALSE(w.def.decorations);
  // Logical units: physical values divided by the monitor's scale.
  EXPECT_EQ(w.def.x, 1280);
  EXPECT_EQ(w.def.y, 0);
  EXPECT_EQ(w.def.width, 1920);
  EXPECT_EQ(w.def.height, 1080);
  EXPECT_EQ(t.current_monitor(), "DUMMY1");

  // A second call finds the window and changes nothing.
  t.host.calls.clear();
  // The call log was emptied just before, so an empty log afterwards proves that the second
  // request did not reach the window system at all.
  ASSERT_TRUE(t.call("prewarm_projection").ok);
  EXPECT_EQ(t.output, "[projection] prewarm: janela já existe, ignorando\n");
  EXPECT_TRUE(t.host.calls.empty());
}

// A window is prepared only where a monitor is: one with no place would stand wherever the window
// manager puts it, the operator's monitor included, and the next slide would show it there.
TEST(PrewarmProjection, MonitorChoice) {
  // The second monitor has no name, so a stored setting can reach it only through the generated
  // name "monitor-1".
  const std::vector<PlatformMonitor> two{mon("DUMMY0", 1280, 720, 0, 0), mon(std::nullopt, 1920, 1080, 1280, 0)};
  struct Case {
    std::optional<std::string> setting;
    std::vector<PlatformMonitor> monitors;
    std::optional<double> x;  // none: no window built
    // The loop puts "before" into the state ahead of the command. Finding it there afterwards
    // shows that the current monitor is left alone when no window is built.
    std::string current;
    std::string line;
  } cases[] = {
      {std::nullopt, two, 0, "DUMMY0", "[projection] Pré-aquecendo projeção no monitor 'DUMMY0'"},          // the first
      {"monitor-1", two, 1280, "monitor-1", "[projection] Pré-aquecendo projeção no monitor 'monitor-1'"},  // by index
      {"HDMI-9", two, std::nullopt, "before",
       "[projection] prewarm: monitor 'HDMI-9' não está conectado, nada preparado"},
      {std::nullopt, {}, std::nullopt, "before", "[projection] prewarm: nenhum monitor disponível"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case gets its own home and harness; otherwise the monitor setting or the window of one
    // case would decide the outcome of the next.
    TempHome home;
    Harness t;
    t.host.monitors = c.monitors;
    *t.app.states().try_get<CurrentMonitorState>()->lock_anyway() = "before";
    if (c.setting) t.set("last_projected_monitor", *c.setting);
    Reply r = t.call("prewarm_projection");
    // A missing monitor is not a failure of the command: the reply is a success and the reason is
    // only printed.
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NE(t.output.find(c.line), std::string::npos) << t.output;
    // Announced only when a window will be built.
    EXPECT_EQ(t.output.find("[projection] prewarm: criando janela pré-aquecida") != std::string::npos, c.x.has_value())
        << t.output;
    ASSERT_EQ(t.host.has_window("projection"), c.x.has_value());
    if (c.x) {
      EXPECT_EQ(t.host.windows.at("projection").def.x, c.x);
    }
    EXPECT_EQ(t.current_monitor(), c.current);
  }
}

// The host's message comes back as the error and is printed too. The current monitor stays empty,
// so it is recorded only once the window has really been built.
TEST(PrewarmProjection, BuildFailureIsTheReply) {
  TempHome home;
  Harness t;
  t.host.monitors = {mon("DUMMY0", 1280, 720, 0, 0)};
  t.host.fail["build"] = "sem sistema de janelas";
  Reply r = t.call("prewarm_projection");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "sem sistema de janelas");
  EXPECT_NE(t.output.find("[projection] ERRO ao construir janela prewarm: sem sistema de janelas\n"),
            std::string::npos);
  EXPECT_EQ(t.current_monitor(), "");
}

TEST(CloseProjection, HidesTheWindowForgetsTheSlideAndTellsThePages) {
  TempHome home;
  Harness t;
  t.host.monitors = {mon("DUMMY0", 1280, 720, 0, 0)};
  ASSERT_TRUE(t.call("prewarm_projection").ok);
  // Prewarming leaves the window invisible, so the test turns it visible by hand to stand for a
  // projection in progress.
  t.host.windows.at("projection").visible = true;
  *t.app.states().try_get<CurrentSlideState>()->lock_anyway() = Json{{"title", "Louvor"}};
  t.host.calls.clear();

  Reply r = t.call("close_projection");
  ASSERT_TRUE(r.ok) << r.error;
  // Fullscreen and on-top are taken off before the window is hidden, and the comparison is on the
  // whole list, so a changed order or an extra call fails here.
  EXPECT_EQ(t.host.calls,
            (std::vector<std::string>{"fullscreen-off projection", "on-top-off projection", "hide projection"}));
  EXPECT_EQ(t.output, "[projection] close_projection chamado\n[projection] Projeção fechada com sucesso\n");
  EXPECT_TRUE(t.host.windows.count("projection"));  // hidden, never destroyed
  EXPECT_EQ(t.call("get_current_slide").value, Json(nullptr));
  EXPECT_EQ(t.closed_reasons(), std::vector<std::string>{"hidden"});
  // The window still exists on its monitor after hiding, so the current monitor is kept, unlike
  // after a reset or a destruction.
  EXPECT_EQ(t.current_monitor(), "DUMMY0");
}

// Clearing the slide and sending the event do not depend on there being a window, so pages that
// missed an earlier closing are still brought in line.
TEST(CloseProjection, WithoutAWindowStillAnnounces) {
  TempHome home;
  Harness t;
  *t.app.states().try_get<CurrentSlideState>()->lock_anyway() = Json{{"title", "Louvor"}};
  ASSERT_TRUE(t.call("close_projection").ok);
  EXPECT_EQ(t.call("get_current_slide").value, Json(nullptr));
  EXPECT_EQ(t.closed_reasons(), std::vector<std::string>{"hidden"});
}

// The hide is tried before the slide is cleared and the event sent. A failure there ends the
// command with the state as it was, so the pages are not told of a closing that did not happen.
TEST(CloseProjection, AFailedHideKeepsTheSlideAndSendsNothing) {
  TempHome home;
  Harness t;
  t.host.monitors = {mon("DUMMY0", 1280, 720, 0, 0)};
  ASSERT_TRUE(t.call("prewarm_projection").ok);
  *t.app.states().try_get<CurrentSlideState>()->lock_anyway() = Json{{"title", "Louvor"}};
  t.host.fail["hide"] = "falha ao esconder";
  Reply r = t.call("close_projection");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "falha ao esconder");
  EXPECT_EQ(t.call("get_current_slide").value, (Json{{"title", "Louvor"}}));
  EXPECT_TRUE(t.closed_reasons().empty());
}

// Destruction takes effect at once, but its event arrives only with run_pending(). The suppression
// flag has to bridge that gap: it is still set after the reply, silences that one event and is
// cleared by it. The readiness and its pending payload are reset, while the current slide
// survives.
TEST(ResetProjectionWindow, DestroysWithoutAnnouncingAndUsesUpTheSuppression) {
  TempHome home;
  Harness t;
  t.host.monitors = {mon("DUMMY0", 1280, 720, 0, 0)};
  ASSERT_TRUE(t.call("prewarm_projection").ok);
  {
    // The braces end the life of this guard before the command runs, because the reset changes the
    // same state and the test waits for its reply.
    auto ready = t.app.states().try_get<ProjectionReadyState>()->lock_anyway();
    ready->ready = true;
    ready->pending = Json{{"title", "x"}};
  }
  *t.app.states().try_get<CurrentSlideState>()->lock_anyway() = Json{{"title", "Louvor"}};

  Reply r = t.call("reset_projection_window");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(t.output, "[projection] reset_projection_window chamado\n[projection] reset_projection_window concluído\n");
  EXPECT_FALSE(t.host.has_window("projection"));
  EXPECT_EQ(t.current_monitor(), "");
  EXPECT_TRUE(t.suppressed());
  t.host.run_pending();  // the Destroyed event arrives later
  EXPECT_TRUE(t.closed_reasons().empty());
  EXPECT_FALSE(t.suppressed());
  auto ready = t.app.states().try_get<ProjectionReadyState>()->lock_anyway();
  EXPECT_FALSE(ready->ready);
  EXPECT_FALSE(ready->pending);
  ready.release();
  EXPECT_EQ(t.call("get_current_slide").value, (Json{{"title", "Louvor"}}));

  // The next window, closed from outside, is announced again.
  ASSERT_TRUE(t.call("prewarm_projection").ok);
  t.host.close_by_user("projection");
  t.host.run_pending();
  // The list holds a single entry, which also shows that the reset earlier in this test never
  // added one of its own.
  EXPECT_EQ(t.closed_reasons(), std::vector<std::string>{"destroyed"});
  EXPECT_EQ(t.current_monitor(), "");
}

// With no window there is no Destroyed event to use up the flag. If it were set here, it would
// stay and silence the next genuine closing. The monitor and the readiness are reset all the same.
TEST(ResetProjectionWindow, WithoutAWindowLeavesTheSuppressionAlone) {
  TempHome home;
  Harness t;
  *t.app.states().try_get<CurrentMonitorState>()->lock_anyway() = "DUMMY1";
  t.app.states().try_get<ProjectionReadyState>()->lock_anyway()->ready = true;
  ASSERT_TRUE(t.call("reset_projection_window").ok);
  EXPECT_EQ(t.current_monitor(), "");
  EXPECT_FALSE(t.app.states().try_get<ProjectionReadyState>()->lock_anyway()->ready);
  EXPECT_FALSE(t.suppressed());
}

// When the destruction fails no event will follow, so the flag has to be taken back. The closing
// by the user afterwards must then be announced as "destroyed".
TEST(ResetProjectionWindow, AFailedDestructionDoesNotSwallowTheNextAnnouncement) {
  TempHome home;
  Harness t;
  t.host.monitors = {mon("DUMMY0", 1280, 720, 0, 0)};
  ASSERT_TRUE(t.call("prewarm_projection").ok);
  t.host.fail["destroy"] = "não deu";
  EXPECT_TRUE(t.call("reset_projection_window").ok);  // never fails
  EXPECT_FALSE(t.suppressed());
  t.host.fail.clear();
  t.host.close_by_user("projection");
  t.host.run_pending();
  EXPECT_EQ(t.closed_reasons(), std::vector<std::string>{"destroyed"});
}

// The harness is built without DbState, so the command is answered with an error naming the
// unmanaged state and no window is created. No temporary home is needed, since no database is
// opened.
TEST(ProjectionCommands, ProjectionStateWithoutDatabaseIsAnArgumentError) {
  Harness t(false);
  Reply r = t.call("prewarm_projection");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("state not managed"), std::string::npos) << r.error;
  EXPECT_FALSE(t.host.has_window("projection"));
}
