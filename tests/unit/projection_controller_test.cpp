// Slides and pictures on their way to the projection window: the payload's form, delivery once
// the page is ready (or after 500 ms), show tokens answered by the page's paint acknowledgement
// (never shown without it), window moves between monitors, and the remembered monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "base/json.hpp"
#include "db/telemetry.hpp"
#include "projection_harness.hpp"
#include "support/test_home.hpp"

using namespace cantrela;
using namespace std::chrono_literals;
using cantrela::testing::Capture;
using cantrela::testing::FakeHost;
using cantrela::testing::Harness;
using cantrela::testing::mon;
using cantrela::testing::TempHome;

namespace {

// The payload of a song slide as project_slide reads it from its arguments.
ProjectionPayload song_payload(App& app) {
  const Json args{{"title", "T"}, {"content", "C"}, {"itemType", "song"}};
  return slide_payload(Call("project_slide", args, app));
}

Json slide(const std::string& monitor, const std::string& item_type = "song") {
  return Json{{"monitor", monitor},
              {"title", "1. Louvor"},
              {"content", "Linha um<br />Linha dois"},
              {"itemType", item_type}};
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The window the user interface creates on a monitor, hidden, with its Destroyed handler.
void page_makes_window(Harness& t, bool visible = false) {
  WindowSpec def;
  def.label = kProjectionLabel;
  def.url = "index.html#/projection";
  def.visible = visible;
  ASSERT_TRUE(t.host.build_window(def, projection_window_events(t.app)).ok());
}

// A hidden window whose page has said it is ready, adopted on DUMMY1 by the "empty" placeholder.
void prewarmed_and_ready(Harness& t) {
  page_makes_window(t);
  t.host.page_emits("projection-ready", Json::object());
  ASSERT_TRUE(t.call("project_slide", Json{{"monitor", "DUMMY1"},
                                           {"title", ""},
                                           {"content", ""},
                                           {"background", "/backgrounds/bg-song.png"},
                                           {"itemType", "empty"}})
                  .ok);
  t.host.emitted.clear();
  t.host.calls.clear();
}

// The page has drawn the last payload delivered, and says so with its token.
void painted(Harness& t) {
  ASSERT_FALSE(t.updates().empty());
  ASSERT_TRUE(t.updates().back().contains("token"));
  t.host.page_emits("projection-painted", Json{{"token", t.updates().back()["token"]}});
}

template <class T>
void poison(Harness& t) {
  try {
    auto guard = t.app.states().try_get<T>()->lock_anyway();
    throw std::runtime_error("falha com o estado em mãos");
  } catch (const std::runtime_error&) {
  }
}

const char* kMinimalPayload =
    R"j({"title":"1. Louvor","content":"Linha um<br />Linha dois","background":null,"item_type":"song",)j"
    R"j("title_color":null,"lyrics_color":null,"title_font":null,"title_size":null,"title_weight":null,)j"
    R"j("lyrics_font":null,"lyrics_size":null,"lyrics_weight":null,"projection_mode":null,"image_path":null,)j"
    R"j("is_image":false,"is_finished":null,"clock_bg_color":null,"clock_background":null,"clock_position":null,)j"
    R"j("title_area":null,"content_area":null,"lyrics_area":null,"bible_title_area":null,"bible_content_area":null,)j"
    R"j("song_background":null,"song_body_background":null,"bible_background":null})j";

}  // namespace

// ---------------------------------------------------------------- payload

TEST(ProjectionPayload, FourRequiredKeysGiveEveryKeyInOrderWithoutToken) {
  TempHome home;
  Harness t;
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
  EXPECT_EQ(t.call("get_current_slide").value.dump(), kMinimalPayload);
}

TEST(ProjectionPayload, EveryFieldLandsUnderItsKey) {
  TempHome home;
  Harness t;
  Json args = slide("DUMMY1", "clock");
  args.update(Json{{"background", "/backgrounds/bg-song.png"},
                   {"titleColor", "#ffffff"},
                   {"lyricsColor", "#eeeeee"},
                   {"titleFont", "Inter"},
                   {"titleSize", 32},
                   {"titleWeight", "bold"},
                   {"lyricsFont", "Serif"},
                   {"lyricsSize", 40.5},
                   {"lyricsWeight", "black"},
                   {"projectionMode", "subtitle"},
                   {"isFinished", true},
                   {"clockBgColor", "#000000"},
                   {"clockBackground", "/tmp/c.png"},
                   {"clockPosition", "top-left"},
                   {"titleArea", {0, 0, 100, 15}},
                   {"contentArea", {{"height", 85}, {"width", 100}, {"left", 0}, {"top", 15}}},
                   {"lyricsArea", {0, 0, 100, 100}},
                   {"bibleTitleArea", {0, 0, 100, 11}},
                   {"bibleContentArea", {11, 0, 100, 89}},
                   {"songBackground", "/home/u/.cantrela/backgrounds/a.png"},
                   {"songBodyBackground", "/backgrounds/bg-song-body.png"},
                   {"bibleBackground", nullptr},
                   {"extra", "ignored"}});
  ASSERT_TRUE(t.call("project_slide", args).ok);
  EXPECT_EQ(t.call("get_current_slide").value.dump(),
            R"j({"title":"1. Louvor","content":"Linha um<br />Linha dois","background":"/backgrounds/bg-song.png",)j"
            R"j("item_type":"clock","title_color":"#ffffff","lyrics_color":"#eeeeee","title_font":"Inter",)j"
            R"j("title_size":32.0,"title_weight":"bold","lyrics_font":"Serif","lyrics_size":40.5,)j"
            R"j("lyrics_weight":"black","projection_mode":"subtitle","image_path":null,"is_image":false,)j"
            R"j("is_finished":true,"clock_bg_color":"#000000","clock_background":"/tmp/c.png",)j"
            R"j("clock_position":"top-left","title_area":{"top":0.0,"left":0.0,"width":100.0,"height":15.0},)j"
            R"j("content_area":{"top":15.0,"left":0.0,"width":100.0,"height":85.0},)j"
            R"j("lyrics_area":{"top":0.0,"left":0.0,"width":100.0,"height":100.0},)j"
            R"j("bible_title_area":{"top":0.0,"left":0.0,"width":100.0,"height":11.0},)j"
            R"j("bible_content_area":{"top":11.0,"left":0.0,"width":100.0,"height":89.0},)j"
            R"j("song_background":"/home/u/.cantrela/backgrounds/a.png",)j"
            R"j("song_body_background":"/backgrounds/bg-song-body.png","bible_background":null})j");
}

TEST(ProjectionPayload, AreaAsArrayOrObjectInAnyOrderIsTheSameRectangle) {
  const std::string expected = R"j("title_area":{"top":0.0,"left":0.0,"width":100.0,"height":15.0})j";
  for (Json area : {Json{0, 0, 100, 15}, Json{{"height", 15}, {"width", 100}, {"left", 0}, {"top", 0}},
                    Json{{"top", 0.0}, {"left", 0}, {"width", 100}, {"height", 15}, {"depth", 3}}}) {
    TempHome home;
    Harness t;
    Json args = slide("DUMMY1");
    args["titleArea"] = area;
    ASSERT_TRUE(t.call("project_slide", args).ok) << area.dump();
    EXPECT_TRUE(has(t.call("get_current_slide").value.dump(), expected)) << area.dump();
    EXPECT_FALSE(has(t.call("get_current_slide").value.dump(), "depth"));
  }
}

TEST(ProjectionPayload, BadArgumentsFailBeforeAnythingChanges) {
  struct Case {
    std::string args;  // JSON text, as a caller sends it
    std::string error_part;
  } cases[] = {
      {R"({"monitor":"D","title":"","content":"","itemType":"song","titleArea":{"top":0,"left":0,"width":100}})",
       "missing field `height`"},
      {R"({"monitor":"D","title":"","content":"","itemType":"song","titleArea":[0,0,100]})", "invalid length 3"},
      {R"({"monitor":"D","title":"","content":"","itemType":"song","titleArea":[0,0,100,15,1]})", "invalid length 5"},
      {R"({"monitor":"D","title":"","content":"","itemType":"song","titleArea":"0 0 100 15"})", "struct AreaRect"},
      {R"({"monitor":"D","title":"","content":"","itemType":"song","titleArea":{"top":0,"left":0,"width":"100","height":15}})",
       "expected f64"},
      {R"({"monitor":"D","title":"","content":"","itemType":"song","titleSize":"32"})", "`titleSize`"},
      {R"({"monitor":"D","title":"","content":"","itemType":"song","isFinished":1})", "`isFinished`"},
      {R"({"monitor":"D","title":"","itemType":"song"})", "`content`"},
      {R"({"monitor":"D","title":"","content":"","itemType":"song","titleArea":{"top":0,"top":1,"left":0,"width":100,"height":15}})",
       "top"},
  };
  for (const auto& c : cases) {
    TempHome home;
    Harness t;
    page_makes_window(t);
    ASSERT_TRUE(t.call("project_slide", slide("D")).ok);
    const Json before = t.call("get_current_slide").value;
    t.host.emitted.clear();
    // The program's reader of outside JSON refuses a key given twice before any command runs.
    auto parsed = parse_strict(c.args);
    std::string error;
    if (!parsed) {
      error = parsed.error();
    } else {
      Reply r = t.call("project_slide", *parsed);
      ASSERT_FALSE(r.ok) << c.args;
      error = r.error;
      EXPECT_TRUE(error.starts_with("invalid args")) << error;
    }
    EXPECT_TRUE(has(error, c.error_part)) << c.args << " -> " << error;
    EXPECT_EQ(t.call("get_current_slide").value, before) << c.args;
    EXPECT_TRUE(t.host.emitted.empty()) << c.args;
  }
}

// Every argument of project_slide refused with its whole text, and decoding in the order of the
// arguments: the first bad one is the one named.
TEST(ProjectionPayload, EachArgumentErrorHasItsText) {
  const std::string head = "invalid args `";
  const std::string cmd = "` for command `project_slide`: ";
  struct Case {
    Json extra;       // laid over a valid song slide; a null member removes that key
    std::string key;  // the argument named
    std::string why;  // the text after the command's name
  } cases[] = {
      {{{"monitor", nullptr}}, "monitor", "command project_slide missing required key monitor"},
      {{{"monitor", 1}}, "monitor", "invalid type: integer `1`, expected a string"},
      {{{"title", nullptr}}, "title", "command project_slide missing required key title"},
      {{{"title", -2}}, "title", "invalid type: integer `-2`, expected a string"},
      {{{"content", nullptr}}, "content", "command project_slide missing required key content"},
      {{{"content", Json::array()}}, "content", "invalid type: sequence, expected a string"},
      {{{"background", 5}}, "background", "invalid type: integer `5`, expected a string"},
      {{{"itemType", nullptr}}, "itemType", "command project_slide missing required key itemType"},
      {{{"itemType", true}}, "itemType", "invalid type: boolean `true`, expected a string"},
      {{{"titleColor", false}}, "titleColor", "invalid type: boolean `false`, expected a string"},
      {{{"lyricsColor", Json::object()}}, "lyricsColor", "invalid type: map, expected a string"},
      {{{"titleFont", 1.5}}, "titleFont", "invalid type: floating point `1.5`, expected a string"},
      {{{"titleSize", "32"}}, "titleSize", "invalid type: string \"32\", expected f64"},
      {{{"titleWeight", 700}}, "titleWeight", "invalid type: integer `700`, expected a string"},
      {{{"lyricsFont", Json::array()}}, "lyricsFont", "invalid type: sequence, expected a string"},
      {{{"lyricsSize", true}}, "lyricsSize", "invalid type: boolean `true`, expected f64"},
      {{{"lyricsWeight", 1}}, "lyricsWeight", "invalid type: integer `1`, expected a string"},
      {{{"projectionMode", 2}}, "projectionMode", "invalid type: integer `2`, expected a string"},
      {{{"isFinished", 1}}, "isFinished", "invalid type: integer `1`, expected a boolean"},
      {{{"isFinished", "true"}}, "isFinished", "invalid type: string \"true\", expected a boolean"},
      {{{"clockBgColor", 0}}, "clockBgColor", "invalid type: integer `0`, expected a string"},
      {{{"clockBackground", true}}, "clockBackground", "invalid type: boolean `true`, expected a string"},
      {{{"clockPosition", Json::object()}}, "clockPosition", "invalid type: map, expected a string"},
      {{{"titleArea", Json{0, 0, 100}}}, "titleArea", "invalid length 3, expected 4 numbers"},
      {{{"contentArea", Json{0, "0", 100, 85}}}, "contentArea", "invalid type: string \"0\", expected f64"},
      {{{"lyricsArea", Json{{"top", 0}, {"left", 0}, {"width", 100}}}}, "lyricsArea", "missing field `height`"},
      {{{"bibleTitleArea", Json{{"top", 0}, {"left", nullptr}, {"width", 1}, {"height", 1}}}},
       "bibleTitleArea",
       "invalid type: null, expected f64"},
      {{{"bibleContentArea", "0 0 100 89"}},
       "bibleContentArea",
       "invalid type: string \"0 0 100 89\", expected struct AreaRect"},
      // Two bad arguments: the earlier one in the decoding order is named.
      {{{"bibleContentArea", 1}, {"lyricsColor", 2}}, "lyricsColor", "invalid type: integer `2`, expected a string"},
      {{{"titleSize", "x"}, {"background", 3}}, "background", "invalid type: integer `3`, expected a string"},
      {{{"isFinished", 0}, {"projectionMode", 0}}, "projectionMode", "invalid type: integer `0`, expected a string"},
      {{{"clockPosition", 0}, {"titleArea", 0}, {"itemType", nullptr}},
       "itemType",
       "command project_slide missing required key itemType"},
  };
  TempHome home;
  Harness t;
  for (const auto& c : cases) {
    Json args = slide("DUMMY1");
    for (const auto& [key, value] : c.extra.items()) {
      if (value.is_null()) args.erase(key);
      else args[key] = value;
    }
    Reply r = t.call("project_slide", args);
    ASSERT_FALSE(r.ok) << args.dump();
    EXPECT_EQ(r.error, head + c.key + cmd + c.why) << args.dump();
  }
  // A null optional argument is as if it were missing; a null required one is refused by kind.
  Json args = slide("DUMMY1");
  args["title"] = nullptr;
  EXPECT_EQ(t.call("project_slide", args).error, head + "title" + cmd + "invalid type: null, expected a string");
  args = slide("DUMMY1");
  args["titleSize"] = nullptr;
  args["titleArea"] = nullptr;
  EXPECT_TRUE(t.call("project_slide", args).ok);
}

TEST(ProjectionPayload, TokenIsTheLastMember) {
  TempHome home;
  Harness t;
  ProjectionPayload p = song_payload(t.app);
  std::string with = with_token(p, 7).dump();
  EXPECT_TRUE(with.ends_with(R"("bible_background":null,"token":7})")) << with;
  EXPECT_TRUE(p.dump().ends_with(R"("bible_background":null})"));
  // A copy that already carried a token gets the new one, still last.
  EXPECT_TRUE(with_token(with_token(p, 7), 8).dump().ends_with(R"("bible_background":null,"token":8})"));
}

TEST(ProjectionPayload, PicturePayload) {
  TempHome home;
  Harness t;
  page_makes_window(t);
  ASSERT_TRUE(t.call("project_image", Json{{"path", "/home/u/.cantrela/images/a.png"}, {"monitor", "DUMMY1"}}).ok);
  Json stored = t.call("get_current_slide").value;
  EXPECT_EQ(stored.dump(),
            R"j({"title":"","content":"","background":null,"item_type":"image","title_color":null,)j"
            R"j("lyrics_color":null,"title_font":null,"title_size":null,"title_weight":null,"lyrics_font":null,)j"
            R"j("lyrics_size":null,"lyrics_weight":null,"projection_mode":null,)j"
            R"j("image_path":"/home/u/.cantrela/images/a.png","is_image":true,"is_finished":null,)j"
            R"j("clock_bg_color":null,"clock_background":null,"clock_position":null,"title_area":null,)j"
            R"j("content_area":null,"lyrics_area":null,"bible_title_area":null,"bible_content_area":null,)j"
            R"j("song_background":null,"song_body_background":null,"bible_background":null})j");
  // The copy sent with the show carries a token; the stored one never does.
  ASSERT_EQ(t.updates().size(), 0u);  // the page is not ready yet
  t.clock.advance(500ms);
  ASSERT_EQ(t.updates().size(), 1u);
  EXPECT_EQ(t.updates()[0]["token"], 1);
  EXPECT_FALSE(t.call("get_current_slide").value.contains("token"));
}

// ---------------------------------------------------------------- controller

TEST(ProjectionController, EmptyPlaceholderAdoptsTheWindowAndLeavesItHidden) {
  TempHome home;
  Harness t;
  page_makes_window(t);
  Reply r = t.call("project_slide", Json{{"monitor", "DUMMY1"},
                                         {"title", ""},
                                         {"content", ""},
                                         {"background", "/backgrounds/bg-song.png"},
                                         {"itemType", "empty"}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, Json(nullptr));
  EXPECT_EQ(t.output,
            "[projection] project_slide chamado — monitor='DUMMY1', item_type='empty', content_len=0\n"
            "[projection] needs_new_window=false (window_exists=true, is_ready=false, current_monitor='', "
            "requested='DUMMY1')\n"
            "[projection] Sincronizando monitor state com janela existente (frontend prewarm)\n"
            "[projection] Reutilizando janela existente no monitor ''\n"
            "[projection] reuse: already_visible=false, item_type='empty'\n"
            "[projection] emit_or_wait_ready: is_ready=false\n");
  EXPECT_EQ(t.current_monitor(), "DUMMY1");
  EXPECT_EQ(t.setting("last_projected_monitor"), "DUMMY1");
  EXPECT_TRUE(t.updates().empty());  // parked until the page is ready

  t.capture([&] { t.clock.advance(500ms); });
  EXPECT_EQ(t.output, "[projection] Fallback: emitindo payload após 500ms sem ready-signal\n");
  ASSERT_EQ(t.updates().size(), 1u);
  EXPECT_FALSE(t.updates()[0].contains("token"));
  t.clock.advance(1000ms);
  EXPECT_FALSE(t.host.windows.at("projection").visible);
  EXPECT_EQ(t.pending_show(), std::nullopt);
  EXPECT_EQ(t.clock.waiting(), 0u);
}

TEST(ProjectionController, SongToTheHiddenWindowIsShownByAPaintAckOfItsTokenOrLater) {
  struct Case {
    Json ack;
    bool shows;
  } cases[] = {
      {Json{{"token", 1}}, true},   {Json{{"token", 5}}, true},    {Json("{\"token\":1}"), true},
      {Json{{"token", 0}}, false},  {Json::object(), false},       {Json{{"token", "1"}}, false},
      {Json{{"token", -1}}, false}, {Json{{"token", 1.5}}, false}, {Json{{"token", 1.0}}, false},
      {Json("não é json"), false},  {Json(nullptr), false},        {Json{{"token", nullptr}}, false},
  };
  for (const auto& c : cases) {
    TempHome home;
    Harness t;
    prewarmed_and_ready(t);
    ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
    EXPECT_TRUE(has(t.output, "[projection] reuse: already_visible=false, item_type='song'\n"));
    EXPECT_TRUE(has(t.output, "[projection] emit_or_wait_ready: is_ready=true\n"));
    ASSERT_EQ(t.updates().size(), 1u);
    EXPECT_TRUE(t.updates()[0].dump().ends_with(R"("bible_background":null,"token":1})"));
    EXPECT_EQ(t.pending_show(), 1u);

    t.capture([&] { t.host.page_emits("projection-painted", c.ack); });
    auto& w = t.host.windows.at("projection");
    EXPECT_EQ(w.visible, c.shows) << c.ack.dump();
    if (c.shows) {
      EXPECT_EQ(t.output, "[projection] Paint-ack recebido (token=" +
                              std::to_string(c.ack.is_string() ? 1 : c.ack["token"].get<int>()) +
                              "), exibindo janela\n");
      EXPECT_EQ(t.host.calls, (std::vector<std::string>{"show projection", "fullscreen-on projection",
                                                        "on-top-on projection", "focus projection"}));
    } else {
      EXPECT_EQ(t.output, "") << c.ack.dump();
    }
    // Without its notice the window stays hidden, however long the page takes.
    t.capture([&] { t.clock.advance(5000ms); });
    EXPECT_EQ(w.visible && w.fullscreen && w.on_top, c.shows) << c.ack.dump();
    EXPECT_EQ(t.output, "") << c.ack.dump();
  }
}

TEST(ProjectionController, TwoSlidesInARowOnlyTheNewerTokenShows) {
  TempHome home;
  Harness t;
  prewarmed_and_ready(t);
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
  t.clock.advance(100ms);
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
  ASSERT_EQ(t.updates().size(), 2u);
  EXPECT_EQ(t.updates()[0]["token"], 1);
  EXPECT_EQ(t.updates()[1]["token"], 2);
  EXPECT_EQ(t.pending_show(), 2u);

  t.host.page_emits("projection-painted", Json{{"token", 1}});
  EXPECT_FALSE(t.host.windows.at("projection").visible);
  t.capture([&] { t.host.page_emits("projection-painted", Json{{"token", 2}}); });
  EXPECT_EQ(t.output, "[projection] Paint-ack recebido (token=2), exibindo janela\n");
  EXPECT_TRUE(t.host.windows.at("projection").visible);
  t.host.calls.clear();
  t.capture([&] { t.clock.advance(1000ms); });  // both fall-backs find nothing of theirs
  EXPECT_EQ(t.output, "");
  EXPECT_TRUE(t.host.calls.empty());

  // The window is visible now: the next slide goes out without a token.
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
  EXPECT_TRUE(has(t.output, "already_visible=true"));
  EXPECT_FALSE(t.updates().back().contains("token"));
  EXPECT_EQ(t.pending_show(), std::nullopt);
}

TEST(ProjectionController, OnlyTheNewestParkedPayloadReachesALatePage) {
  TempHome home;
  Harness t;
  page_makes_window(t, /*visible=*/true);
  for (int i = 1; i <= 3; ++i) {
    Json s = slide("DUMMY1");
    s["title"] = "slide " + std::to_string(i);
    ASSERT_TRUE(t.call("project_slide", s).ok);
    t.clock.advance(100ms);
  }
  EXPECT_TRUE(t.updates().empty());
  t.clock.advance(0ms);
  t.capture([&] { t.host.page_emits("projection-ready", Json::object()); });  // at 300 ms
  EXPECT_EQ(t.output,
            "[projection] projection-ready recebido\n[projection] Emitindo payload pendente após projection-ready\n");
  t.capture([&] { t.clock.advance(1000ms); });
  EXPECT_EQ(t.output, "");  // the three fall-backs find nothing
  ASSERT_EQ(t.updates().size(), 1u);
  EXPECT_EQ(t.updates()[0]["title"], "slide 3");
}

// A page still loading when the fall-back delivered the payload with the show's token never heard
// it: once it says it is ready it gets the current slide again with that token, and its notice
// shows the window. A page that heard it and painted is not sent it again.
TEST(ProjectionController, APageReadyAfterTheFallBackGetsTheWaitingShowsSlideAgain) {
  for (bool painted_first : {false, true}) {
    SCOPED_TRACE(painted_first ? "painted before it said it was ready" : "loading when the fall-back came");
    TempHome home;
    Harness t;
    page_makes_window(t);
    ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
    t.clock.advance(500ms);
    ASSERT_EQ(t.updates().size(), 1u);
    ASSERT_EQ(t.updates()[0]["token"], 1);
    if (painted_first) painted(t);
    t.capture([&] { t.host.page_emits("projection-ready", Json::object()); });
    if (painted_first) {
      EXPECT_EQ(t.updates().size(), 1u);
      EXPECT_TRUE(t.host.windows.at("projection").visible);
      continue;
    }
    EXPECT_TRUE(has(t.output, "[projection] Emitindo payload pendente após projection-ready\n"));
    ASSERT_EQ(t.updates().size(), 2u);
    EXPECT_EQ(t.updates()[1], t.updates()[0]);
    EXPECT_FALSE(t.host.windows.at("projection").visible);
    painted(t);
    EXPECT_TRUE(t.host.windows.at("projection").visible);
  }
}

TEST(ProjectionController, ParkedPayloadIsDroppedWhenTheWindowIsGone) {
  TempHome home;
  Harness t;
  page_makes_window(t);
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY1", "empty")).ok);
  t.host.close_by_user("projection");
  t.host.run_pending();
  t.capture([&] { t.clock.advance(500ms); });
  EXPECT_EQ(t.output, "");
  EXPECT_TRUE(t.updates().empty());
  EXPECT_EQ(t.call("get_current_slide").value["item_type"], "empty");  // kept for the next window
}

TEST(ProjectionController, SlideForAnotherMonitorDestroysTheWindowSilently) {
  TempHome home;
  Harness t;
  prewarmed_and_ready(t);
  Reply r = t.call("project_slide", slide("DUMMY0"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(t.output,
            "[projection] project_slide chamado — monitor='DUMMY0', item_type='song', content_len=24\n"
            "[projection] needs_new_window=true (window_exists=true, is_ready=true, current_monitor='DUMMY1', "
            "requested='DUMMY0')\n"
            "[projection] Monitor mudou, destruindo janela antiga\n"
            "[projection] Payload salvo, aguardando frontend criar janela de projeção\n");
  EXPECT_FALSE(t.host.has_window("projection"));
  EXPECT_FALSE(t.ready());
  EXPECT_EQ(t.current_monitor(), "DUMMY0");
  EXPECT_EQ(t.setting("last_projected_monitor"), "DUMMY0");
  t.host.run_pending();
  t.clock.advance(1000ms);
  EXPECT_TRUE(t.host.emitted.empty());
  EXPECT_FALSE(t.suppressed());
  EXPECT_EQ(t.call("get_current_slide").value["title"], "1. Louvor");
}

TEST(ProjectionController, SlideWithoutAWindowIsKeptForTheNextOne) {
  TempHome home;
  Harness t;
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
  EXPECT_TRUE(has(t.output, "needs_new_window=true (window_exists=false, is_ready=false, current_monitor=''"));
  EXPECT_TRUE(has(t.output, "[projection] Payload salvo, aguardando frontend criar janela de projeção\n"));
  EXPECT_FALSE(has(t.output, "destruindo"));
  EXPECT_TRUE(t.host.calls.empty());
  EXPECT_TRUE(t.host.emitted.empty());
  EXPECT_EQ(t.current_monitor(), "DUMMY1");
  EXPECT_EQ(t.setting("last_projected_monitor"), "DUMMY1");
}

TEST(ProjectionController, CloseThenStartAgainIssuesTheNextToken) {
  TempHome home;
  Harness t;
  prewarmed_and_ready(t);
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
  painted(t);
  ASSERT_TRUE(t.host.windows.at("projection").visible);
  ASSERT_TRUE(t.call("close_projection").ok);
  EXPECT_FALSE(t.host.windows.at("projection").visible);
  EXPECT_EQ(t.call("get_current_slide").value, Json(nullptr));
  EXPECT_EQ(t.closed_reasons(), std::vector<std::string>{"hidden"});
  EXPECT_TRUE(t.ready());
  EXPECT_EQ(t.current_monitor(), "DUMMY1");
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
  EXPECT_EQ(t.updates().back()["token"], 2);
}

// A show waits for its paint notice when the operator stops (or the window is reset): the late
// notice, and the fall-backs of the show and of a payload still parked for the page, show nothing.
TEST(ProjectionController, ACloseOrResetForgetsThePendingShow) {
  for (const std::string command : {"close_projection", "reset_projection_window"}) {
    for (bool page_ready : {true, false}) {
      SCOPED_TRACE(command + (page_ready ? ", page ready" : ", page not ready"));
      TempHome home;
      Harness t;
      if (page_ready) {
        prewarmed_and_ready(t);
      } else {
        page_makes_window(t);
        ASSERT_TRUE(t.call("project_slide", slide("DUMMY1", "empty")).ok);
        t.clock.advance(500ms);
      }
      ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
      ASSERT_EQ(t.pending_show(), 1u);
      const size_t delivered = t.updates().size();

      ASSERT_TRUE(t.call(command).ok);
      t.host.run_pending();
      EXPECT_EQ(t.pending_show(), std::nullopt);
      // After a reset the page makes its next window, hidden, as the prewarm does.
      if (command == "reset_projection_window") page_makes_window(t);
      t.host.calls.clear();

      t.capture([&] {
        t.host.page_emits("projection-painted", Json{{"token", 1}});
        t.clock.advance(2000ms);
      });
      EXPECT_FALSE(t.host.windows.at("projection").visible);
      EXPECT_EQ(t.output, "");
      EXPECT_TRUE(t.host.calls.empty());
      EXPECT_EQ(t.updates().size(), delivered);
      EXPECT_EQ(t.clock.waiting(), 0u);
    }
  }
}

// The projection's monitor unplugged, the window shown or still waiting for its paint notice:
// the window is hidden and goes, the slide is forgotten and the pages hear it once ("destroyed"),
// so neither the late notice, nor a fall-back, nor the next slide of a running clock can show it
// on the other monitor, and the owner of the projection lets go even when nothing was shown yet.
TEST(ProjectionController, ARemovedMonitorEndsTheProjectionAndTakesTheWindow) {
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "waiting for its paint notice");
    TempHome home;
    Harness t;
    prewarmed_and_ready(t);
    ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
    if (shown) painted(t);
    ASSERT_EQ(t.host.windows.at("projection").visible, shown);

    t.capture([&] { end_projection_on_removed_monitor(t.app); });
    t.host.run_pending();
    EXPECT_FALSE(t.host.has_window("projection"));
    EXPECT_EQ(t.closed_reasons(), std::vector<std::string>{"destroyed"});
    EXPECT_EQ(t.current_monitor(), "");
    EXPECT_FALSE(t.ready());
    EXPECT_EQ(t.pending_show(), std::nullopt);
    EXPECT_EQ(t.call("get_current_slide").value, Json(nullptr));

    t.host.calls.clear();
    t.host.page_emits("projection-painted", Json{{"token", 1}});
    ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
    t.clock.advance(2000ms);
    EXPECT_FALSE(t.host.has_window("projection"));
    EXPECT_EQ(t.host.calls, std::vector<std::string>{});
  }
}

// The operator stopped a projection while one of its requests was still on its way: the request,
// a slide or a picture, arrives after the stop and shows nothing; the next projection's do.
TEST(ProjectionController, RequestsOfAnEndedProjectionShowNothing) {
  TempHome home;
  Harness t;
  prewarmed_and_ready(t);
  Json first = slide("DUMMY1");
  first["generation"] = 41;
  ASSERT_TRUE(t.call("project_slide", first).ok);
  painted(t);
  ASSERT_TRUE(t.host.windows.at("projection").visible);
  ASSERT_TRUE(t.call("close_projection", Json{{"generation", 41}}).ok);
  const size_t delivered = t.updates().size();

  Json picture{{"path", "/tmp/foto.png"}, {"monitor", "DUMMY1"}, {"generation", 41}};
  for (const auto& [command, args] :
       {std::pair<std::string, Json>{"project_slide", first}, {"project_image", picture}}) {
    SCOPED_TRACE(command);
    t.host.calls.clear();
    ASSERT_TRUE(t.call(command, args).ok);
    EXPECT_TRUE(has(t.output, "[projection] pedido de uma projeção já encerrada ignorado (geração 41)"));
    t.clock.advance(2000ms);
    EXPECT_EQ(t.call("get_current_slide").value, Json(nullptr));
    EXPECT_EQ(t.updates().size(), delivered);
    EXPECT_FALSE(t.host.windows.at("projection").visible);
    EXPECT_EQ(t.host.calls, std::vector<std::string>{});
  }

  // A new projection, and a caller that names none, project as before.
  for (Json next : {slide("DUMMY1"), [] {
                      Json s = slide("DUMMY1");
                      s["generation"] = 42;
                      return s;
                    }()}) {
    ASSERT_TRUE(t.call("project_slide", next).ok);
    EXPECT_NE(t.call("get_current_slide").value, Json(nullptr));
    painted(t);
    EXPECT_TRUE(t.host.windows.at("projection").visible);
    ASSERT_TRUE(t.call("close_projection").ok);
  }
}

// The generation rules, each from a projection shown on DUMMY1: the stops given, then one slide.
// A stop always stops, whatever its tag; a slide at or below the highest ended generation of its
// series shows nothing; other series, and a slide that names none, are not held back.
TEST(ProjectionController, GenerationRules) {
  constexpr int64_t kSeries = int64_t{7} << kGenerationCountBits;
  constexpr int64_t kReloaded = int64_t{3} << kGenerationCountBits;  // a later load, drawn lower
  std::vector<Json> thousand;
  for (int64_t n = 1; n <= 1000; ++n) thousand.push_back(kSeries + n);
  struct Case {
    const char* name;
    std::vector<Json> stops;  // each a close_projection's generation; null names none
    Json slide;               // the slide's generation; null names none
    bool shown;
  };
  const Case cases[] = {
      {"malformed text tag", {"quarenta"}, nullptr, true},
      {"malformed fraction tag", {41.5}, kSeries + 41, true},
      {"malformed object tag", {Json{{"n", 1}}}, kSeries + 1, true},
      {"ended generation", {kSeries + 41}, kSeries + 41, false},
      {"older than the highest ended, after 1000 stops", thousand, kSeries + 5, false},
      {"the highest of 1000 stops", thousand, kSeries + 1000, false},
      {"the next after 1000 stops", thousand, kSeries + 1001, true},
      {"a lower stop after a higher one keeps the higher", {kSeries + 9, kSeries + 2}, kSeries + 8, false},
      {"a reloaded page under an old series' high count",
       {kSeries + (int64_t{1} << kGenerationCountBits) - 1},
       kReloaded + 1,
       true},
      {"a late slide of the old series after the new one stops", {kSeries + 9, kReloaded + 1}, kSeries + 4, false},
      {"no generation after stops", {kSeries + 9, nullptr}, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    Harness t;
    prewarmed_and_ready(t);
    for (const Json& stop : c.stops) {
      ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
      painted(t);
      ASSERT_TRUE(t.host.windows.at("projection").visible);
      t.host.emitted.clear();
      Json args = Json::object();
      if (!stop.is_null()) args["generation"] = stop;
      Reply closed = t.call("close_projection", args);
      ASSERT_TRUE(closed.ok) << closed.error;
      const bool readable = stop.is_null() || stop.is_number_integer();
      EXPECT_EQ(has(t.output, "[projection] close_projection: geração ilegível ignorada"), !readable) << t.output;
      EXPECT_FALSE(t.host.windows.at("projection").visible);
      EXPECT_EQ(t.closed_reasons(), std::vector<std::string>{"hidden"});
      EXPECT_EQ(t.call("get_current_slide").value, Json(nullptr));
    }
    Json next = slide("DUMMY1");
    if (!c.slide.is_null()) next["generation"] = c.slide;
    ASSERT_TRUE(t.call("project_slide", next).ok);
    EXPECT_EQ(has(t.output, "[projection] pedido de uma projeção já encerrada ignorado"), !c.shown);
    if (c.shown) painted(t);
    t.clock.advance(2000ms);
    EXPECT_EQ(t.host.windows.at("projection").visible, c.shown);
    EXPECT_EQ(t.call("get_current_slide").value != Json(nullptr), c.shown);
  }
}

// No caller can hand the page a slide it would take seconds to draw: the title or the text past
// the limit is refused, with the reason, before anything changes.
TEST(ProjectionController, ASlidePastTheTextLimitIsRefused) {
  TempHome home;
  Harness t;
  prewarmed_and_ready(t);
  const std::string refused = "Slide grande demais para a projeção: o texto passa de 256 KB";
  struct Case {
    const char* key;
    size_t bytes;
    bool ok;
  };
  for (const Case& c : {Case{"content", kSlideTextLimit, true}, Case{"content", kSlideTextLimit + 1, false},
                        Case{"title", kSlideTextLimit + 1, false}, Case{"content", 8 * 1024 * 1024, false}}) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.bytes));
    ASSERT_TRUE(t.call("close_projection").ok);
    t.host.emitted.clear();
    Json args = slide("DUMMY1");
    args[c.key] = std::string(c.bytes, 'a');
    Reply r = t.call("project_slide", args);
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) continue;
    EXPECT_EQ(r.error, refused);
    EXPECT_EQ(t.call("get_current_slide").value, Json(nullptr));
    EXPECT_TRUE(t.updates().empty());
  }
}

TEST(ProjectionController, ResetThenAWindowOfThePageOnAnotherMonitorIsAdopted) {
  TempHome home;
  Harness t;
  prewarmed_and_ready(t);
  ASSERT_TRUE(t.call("reset_projection_window").ok);
  t.host.run_pending();
  EXPECT_TRUE(t.closed_reasons().empty());
  page_makes_window(t);
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY0")).ok);
  EXPECT_TRUE(has(t.output, "Sincronizando monitor state"));
  EXPECT_EQ(t.current_monitor(), "DUMMY0");
  EXPECT_EQ(t.setting("last_projected_monitor"), "DUMMY0");
  // The new page is not ready: the payload with token 1 waits, the show waits for its ack.
  EXPECT_TRUE(t.updates().empty());
  t.host.page_emits("projection-ready", Json::object());
  ASSERT_EQ(t.updates().size(), 1u);
  EXPECT_EQ(t.updates()[0]["token"], 1);
  t.host.page_emits("projection-painted", Json{{"token", 1}});
  EXPECT_TRUE(t.host.windows.at("projection").visible);
}

// A monitor that only stands in for the operator's, which went away, is never remembered as the
// last projected one (the next start would choose the operator's own screen for the projection);
// the same request without the mark is. Every way a request meets a window: a window of the page
// adopted, none at all, and one on another monitor.
TEST(ProjectionController, AStandInMonitorIsNotRemembered) {
  struct Case {
    const char* name;
    std::string command;
    bool stand_in;
  };
  const Case cases[] = {
      {"slide", "project_slide", false},
      {"slide standing in", "project_slide", true},
      {"picture", "project_image", false},
      {"picture standing in", "project_image", true},
  };
  for (const Case& c : cases) {
    for (const char* window : {"adopted", "none", "elsewhere"}) {
      SCOPED_TRACE(std::string(c.name) + ", window " + window);
      TempHome home;
      Harness t;
      t.set("last_projected_monitor", "DUMMY1");
      if (std::string(window) == "adopted") page_makes_window(t);
      if (std::string(window) == "elsewhere") prewarmed_and_ready(t);
      t.set("last_projected_monitor", "DUMMY1");
      Json args = c.command == "project_image" ? Json{{"path", "/p/a.png"}, {"monitor", "DUMMY0"}} : slide("DUMMY0");
      if (c.stand_in) args["standIn"] = true;
      ASSERT_TRUE(t.call(c.command, args).ok);
      EXPECT_EQ(t.current_monitor(), "DUMMY0");
      EXPECT_EQ(t.setting("last_projected_monitor"), c.stand_in ? "DUMMY1" : "DUMMY0");
    }
  }
}

// A window whose monitor was never recorded may stand anywhere (made with no place, on the
// operator's monitor): it goes to the requested monitor before anything shows it. With that
// monitor absent it is not used at all, and the next window is made where asked.
TEST(ProjectionController, AWindowOfNoRecordedMonitorIsPlacedBeforeItShows) {
  struct Case {
    std::string monitor;
    std::optional<std::pair<double, double>> place;  // logical; none: the window is not used
  } cases[] = {
      {"DUMMY1", std::pair(1280.0, 0.0)},
      {"DUMMY0", std::pair(0.0, 0.0)},
      {"HDMI-9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.monitor);
    TempHome home;
    Harness t;
    t.host.monitors = {mon("DUMMY0", 1280, 720, 0, 0), mon("DUMMY1", 3840, 2160, 2560, 0, 2)};
    page_makes_window(t);
    t.host.page_emits("projection-ready", Json::object());
    ASSERT_TRUE(t.call("project_slide", slide(c.monitor)).ok);
    EXPECT_EQ(t.current_monitor(), c.monitor);
    t.host.page_emits("projection-painted", Json{{"token", 1}});
    t.clock.advance(2000ms);
    t.host.run_pending();
    const auto& calls = t.host.calls;
    auto index = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    if (c.place) {
      ASSERT_TRUE(t.host.windows.count("projection"));
      EXPECT_EQ(t.host.windows.at("projection").place, c.place);
      EXPECT_TRUE(t.host.windows.at("projection").visible);
      EXPECT_LT(index("place projection"), index("show projection"));
    } else {
      EXPECT_TRUE(has(t.output, "[projection] monitor 'HDMI-9' não está conectado")) << t.output;
      EXPECT_FALSE(t.host.has_window("projection"));
      EXPECT_EQ(index("show projection"), static_cast<ptrdiff_t>(calls.size()));
      EXPECT_TRUE(t.closed_reasons().empty());  // ended by the back end itself: not announced
    }
  }
}

// The back end's own prewarm while the remembered monitor is unplugged prepares nothing; a slide
// for that monitor once it is back waits for the window the interface makes, and shows nothing.
TEST(ProjectionController, APrewarmWithTheMonitorAwayLeavesNothingToShowElsewhere) {
  TempHome home;
  Harness t;
  t.set("last_projected_monitor", "DUMMY1");
  t.host.monitors = {mon("DUMMY0", 1280, 720, 0, 0)};
  ASSERT_TRUE(t.call("prewarm_projection").ok);
  EXPECT_FALSE(t.host.has_window("projection"));
  t.host.monitors.push_back(mon("DUMMY1", 1920, 1080, 1280, 0));
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
  EXPECT_TRUE(has(t.output, "[projection] Payload salvo, aguardando frontend criar janela de projeção"));
  t.clock.advance(2000ms);
  EXPECT_FALSE(t.host.has_window("projection"));
  EXPECT_EQ(t.current_monitor(), "DUMMY1");
}

TEST(ProjectionController, PageMadeWindowClosedFromOutsideIsAnnounced) {
  TempHome home;
  Harness t;
  prewarmed_and_ready(t);
  t.capture([&] {
    t.host.close_by_user("projection");
    t.host.run_pending();
  });
  EXPECT_EQ(t.output, "[projection] Janela de projeção destruída, emitindo evento projection-closed\n");
  EXPECT_EQ(t.closed_reasons(), std::vector<std::string>{"destroyed"});
  EXPECT_EQ(t.current_monitor(), "");
  EXPECT_FALSE(t.ready());
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
  EXPECT_TRUE(has(t.output, "current_monitor='', requested='DUMMY1'"));
}

TEST(ProjectionController, PoisonedStates) {
  TempHome home;
  Harness t;
  prewarmed_and_ready(t);
  poison<CurrentSlideState>(t);
  poison<ProjectionReadyState>(t);
  Reply slide_reply = t.call("project_slide", slide("DUMMY1"));
  EXPECT_TRUE(slide_reply.ok);
  // Logged as not ready, yet the state is used as it stands: the page said it is ready.
  EXPECT_TRUE(has(t.output, "is_ready=false, current_monitor='DUMMY1'"));
  EXPECT_TRUE(has(t.output, "[projection] emit_or_wait_ready: is_ready=true\n"));
  EXPECT_EQ(t.updates().size(), 1u);
  Reply r = t.call("get_current_slide");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Failed to lock state");
  EXPECT_TRUE(t.call("close_projection").ok);
  EXPECT_EQ(t.closed_reasons(), std::vector<std::string>{"hidden"});
}

// ---------------------------------------------------------------- pictures

TEST(ProjectImage, ReuseAdoptionAndMonitorChange) {
  TempHome home;
  Harness t;
  page_makes_window(t);
  const Json pic{{"path", "/p/a.png"}, {"monitor", "DUMMY1"}};
  ASSERT_TRUE(t.call("project_image", pic).ok);
  // A window present with no recorded monitor is adopted as a slide adopts it.
  EXPECT_EQ(t.output,
            "[projection] project_image: needs_new_window=false (window_exists=true, current_monitor='', "
            "requested='DUMMY1')\n"
            "[projection] Sincronizando monitor state com janela existente (frontend prewarm)\n"
            "[projection] project_image: reutilizando janela existente\n"
            "[projection] emit_or_wait_ready: is_ready=false\n");
  EXPECT_EQ(t.current_monitor(), "DUMMY1");
  EXPECT_EQ(t.setting("last_projected_monitor"), "DUMMY1");
  EXPECT_EQ(t.pending_show(), 1u);
  t.host.page_emits("projection-ready", Json::object());
  t.host.page_emits("projection-painted", Json{{"token", 1}});
  EXPECT_TRUE(t.host.windows.at("projection").visible);

  // Visible: no token.
  ASSERT_TRUE(t.call("project_image", pic).ok);
  EXPECT_EQ(t.output,
            "[projection] project_image: needs_new_window=false (window_exists=true, current_monitor='DUMMY1', "
            "requested='DUMMY1')\n"
            "[projection] project_image: reutilizando janela existente\n"
            "[projection] emit_or_wait_ready: is_ready=true\n");
  EXPECT_FALSE(t.updates().back().contains("token"));

  // Another monitor: the window goes, silently.
  ASSERT_TRUE(t.call("project_image", Json{{"path", "/p/b.png"}, {"monitor", "DUMMY0"}}).ok);
  EXPECT_TRUE(has(t.output,
                  "[projection] project_image: destruindo janela antiga (monitor mudou)\n"
                  "[projection] project_image: payload salvo, aguardando frontend criar janela\n"));
  t.host.run_pending();
  EXPECT_TRUE(t.closed_reasons().empty());
  EXPECT_EQ(t.setting("last_projected_monitor"), "DUMMY0");
  EXPECT_EQ(t.call("get_current_slide").value["image_path"], "/p/b.png");
}

// A picture's page answers once the picture is decoded; until then the window holds what it
// held before (black, or the last picture): no time runs out into showing it.
TEST(ProjectImage, AHiddenWindowIsShownOnlyByThePicturesPaintAck) {
  TempHome home;
  Harness t;
  prewarmed_and_ready(t);
  ASSERT_TRUE(t.call("project_image", Json{{"path", "/p/a.png"}, {"monitor", "DUMMY1"}}).ok);
  EXPECT_EQ(t.pending_show(), 1u);
  ASSERT_EQ(t.updates().back()["token"], 1);
  t.capture([&] { t.clock.advance(5000ms); });
  EXPECT_FALSE(has(t.output, "Fallback: show"));
  EXPECT_FALSE(t.host.windows.at("projection").visible);
  EXPECT_EQ(t.pending_show(), 1u);

  t.host.page_emits("projection-painted", Json{{"token", 1}});
  EXPECT_TRUE(t.host.windows.at("projection").visible);

  // A stop before the page answered: its late answer shows nothing.
  ASSERT_TRUE(t.call("close_projection").ok);
  ASSERT_TRUE(t.call("project_image", Json{{"path", "/p/b.png"}, {"monitor", "DUMMY1"}}).ok);
  ASSERT_TRUE(t.call("close_projection").ok);
  t.host.page_emits("projection-painted", Json{{"token", 2}});
  t.clock.advance(5000ms);
  EXPECT_FALSE(t.host.windows.at("projection").visible);
  EXPECT_EQ(t.clock.waiting(), 0u);
}

// ---------------------------------------------------------------- delivery order

namespace {

// A page that paints and answers the moment a payload with a token reaches it.
class InstantPainter : public FakeHost {
 public:
  App* app = nullptr;
  void emit(const std::string& event, const Json& payload) override {
    FakeHost::emit(event, payload);
    if (event == "update_projection" && payload.contains("token"))
      on_projection_painted(*app, Json{{"token", payload["token"]}});
  }
};

}  // namespace

TEST(ProjectionController, AnAckArrivingWithTheDeliveryShowsTheWindow) {
  TempHome home;
  InstantPainter host;
  TaskPool pool;
  App app{host, pool};
  host.app = &app;
  cantrela::testing::ManualScheduler clock;
  app.set_scheduler(clock);
  manage_startup_states(app.states(), std::make_shared<Guarded<ActionLog>>());
  Capture printed;
  DbHandle db = *setup_database();
  WindowSpec def;
  def.label = kProjectionLabel;
  def.visible = false;
  ASSERT_TRUE(host.build_window(def, nullptr).ok());
  *app.states().try_get<CurrentMonitorState>()->lock_anyway() = "DUMMY1";
  app.states().try_get<ProjectionReadyState>()->lock_anyway()->ready = true;
  project_slide_payload(app, db, "DUMMY1", song_payload(app));
  std::string at_once = printed.text();
  EXPECT_TRUE(has(at_once, "[projection] Paint-ack recebido (token=1), exibindo janela\n")) << at_once;
  EXPECT_TRUE(host.windows.at("projection").visible);
  Capture later;
  clock.advance(700ms);
  EXPECT_EQ(later.text(), "");
}

// ---------------------------------------------------------------- the remembered monitor

TEST(PersistLastMonitor, AFailedWriteIsLoggedAndQueuedAsValidJson) {
  struct Case {
    std::string raised;   // the trigger's message (SQL text of a string literal)
    std::string payload;  // the queued event's payload
  } cases[] = {
      {R"(bad "x")", R"({"source":"projection.persistMonitor","message":"Erro ao salvar setting: bad \"x\""})"},
      {R"(c:\dir)", R"({"source":"projection.persistMonitor","message":"Erro ao salvar setting: c:\\dir"})"},
      {"linha\nseguinte\t.",
       R"({"source":"projection.persistMonitor","message":"Erro ao salvar setting: linha\nseguinte\t."})"},
      {"ação", R"({"source":"projection.persistMonitor","message":"Erro ao salvar setting: ação"})"},
  };
  for (const auto& c : cases) {
    TempHome home;
    Harness t;
    {
      auto g = t.db->lock();
      std::string literal;
      for (char ch : c.raised) literal += ch == '\'' ? std::string("''") : std::string(1, ch);
      ASSERT_TRUE((*g)->exec("CREATE TRIGGER refuse_monitor BEFORE INSERT ON settings "
                             "WHEN NEW.key = 'last_projected_monitor' BEGIN SELECT RAISE(ABORT, '" +
                             literal + "'); END")
                      .ok());
    }
    ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);  // the projection goes on
    EXPECT_TRUE(has(t.output, "\nErro ao salvar último monitor: Erro ao salvar setting: " + c.raised + "\n"))
        << t.output;
    EXPECT_TRUE(has(t.output, "Payload salvo"));
    auto g = t.db->lock();
    auto events = db::telemetry::get_unsent_events(**g, 10);
    ASSERT_TRUE(events.ok());
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ((*events)[0].event_type, "error");
    EXPECT_EQ((*events)[0].payload, c.payload);
    auto parsed = parse_strict(*(*events)[0].payload);
    ASSERT_TRUE(parsed.ok()) << *(*events)[0].payload;
    EXPECT_EQ((*parsed)["message"], "Erro ao salvar setting: " + c.raised);
  }
}

TEST(PersistLastMonitor, APoisonedDatabaseLockIsLeftAlone) {
  TempHome home;
  Harness t;
  try {
    auto g = t.db->lock_anyway();
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  t.capture([&] { persist_last_monitor(t.db, "DUMMY1"); });
  EXPECT_EQ(t.output, "");
}

// A projected clock sends a slide a second: to the ready window already showing it, each tick
// writes one log line and goes out at once; anything else about it keeps every line.
TEST(ProjectionController, ClockTicksToTheShownWindowWriteOneLineEach) {
  TempHome home;
  Harness t;
  prewarmed_and_ready(t);
  // The first clock slide shows the hidden window: the whole account, and a token.
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY1", "clock")).ok);
  EXPECT_TRUE(has(t.output, "already_visible=false, item_type='clock'"));
  EXPECT_TRUE(has(t.output, "emit_or_wait_ready: is_ready=true"));
  t.host.page_emits("projection-painted", Json{{"token", t.updates().back()["token"]}});
  ASSERT_TRUE(t.host.windows.at("projection").visible);

  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(t.call("project_slide", slide("DUMMY1", "clock")).ok);
    EXPECT_EQ(t.output, "[projection] project_slide chamado — monitor='DUMMY1', item_type='clock', content_len=24\n");
    EXPECT_FALSE(t.updates().back().contains("token"));
  }
  EXPECT_EQ(t.updates().size(), 4u);

  // A song to the same window, or a clock slide for another monitor, keeps its full account.
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY1")).ok);
  EXPECT_TRUE(has(t.output, "reuse: already_visible=true, item_type='song'"));
  ASSERT_TRUE(t.call("project_slide", slide("DUMMY0", "clock")).ok);
  EXPECT_TRUE(has(t.output, "[projection] Monitor mudou, destruindo janela antiga"));
}
