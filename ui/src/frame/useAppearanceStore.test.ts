import { beforeEach, describe, expect, it, vi } from "vitest";
import { calls, callsOf } from "@/test/shell-mock";
import { defaultAreas } from "./settings";
import { useAppearanceStore } from "./useAppearanceStore";

const initial = useAppearanceStore.getState();
const state = () => useAppearanceStore.getState();

beforeEach(() => {
  useAppearanceStore.setState(initial, true);
});

describe("before loading", () => {
  it("holds copies of the 11 / 89 split, dark theme and subtitle size 66", () => {
    expect(state().titleArea).toEqual(defaultAreas.title);
    expect(state().titleArea).not.toBe(defaultAreas.title);
    expect(state().contentArea).toEqual({ top: 11, left: 0, width: 100, height: 89 });
    expect(state().bibleContentArea).toEqual(defaultAreas.bibleContent);
    expect(state().theme).toBe("dark");
    expect(state().songTitleSize).toBe(32);
    expect(state().subtitleFontSize).toBe(66);
  });
});

describe("loadFromSettings", () => {
  it("takes the stored defaults for missing keys: the 15 / 85 split", () => {
    state().loadFromSettings({});
    expect(state().titleArea).toEqual({ top: 0, left: 0, width: 100, height: 15 });
    expect(state().contentArea).toEqual({ top: 15, left: 0, width: 100, height: 85 });
    expect(state().bibleTitleArea).toEqual({ top: 0, left: 0, width: 100, height: 15 });
    expect(state().lyricsArea).toEqual({ top: 0, left: 0, width: 100, height: 100 });
    expect(state().bibleLyricsWeight).toBe("medium");
    expect(state().clockSize).toBe(120);
    expect(state().feedbackUserName).toBe("");
  });

  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["system", "dark"],
    ["Light", "dark"],
    ["", "dark"],
    [undefined, "dark"],
  ])("loads the stored theme %j as %s", (stored, expected) => {
    state().loadFromSettings(stored === undefined ? {} : { theme: stored });
    expect(state().theme).toBe(expected);
  });

  it.each([
    ["32", 32],
    ["12.5", 12.5],
    [" 48 ", 48],
    ["", 0],
    ["abc", 32],
    ["NaN", 32],
    ["Infinity", 32],
    ["-Infinity", 32],
  ])("loads the stored size %j as %s", (stored, expected) => {
    state().loadFromSettings({ songTitleSize: stored });
    expect(state().songTitleSize).toBe(expected);
  });

  it("replaces a whole area whose stored values are not all finite numbers by its default", () => {
    state().loadFromSettings({
      titleAreaTop: "30",
      titleAreaLeft: "5",
      titleAreaWidth: "abc",
      titleAreaHeight: "20",
      lyricsAreaTop: "10",
      lyricsAreaLeft: "",
      lyricsAreaWidth: "80",
      lyricsAreaHeight: "1e400",
      contentAreaTop: "12.25",
      contentAreaLeft: "1",
      contentAreaWidth: "98",
      contentAreaHeight: "80",
    });
    expect(state().titleArea).toEqual({ top: 0, left: 0, width: 100, height: 15 });
    expect(state().lyricsArea).toEqual({ top: 0, left: 0, width: 100, height: 100 });
    expect(state().contentArea).toEqual({ top: 12.25, left: 1, width: 98, height: 80 });
  });

  it("holds an area stored past the screen's edge as its part on the screen", () => {
    state().loadFromSettings({
      lyricsAreaTop: "60",
      lyricsAreaLeft: "0",
      lyricsAreaWidth: "100",
      lyricsAreaHeight: "100",
      bibleTitleAreaTop: "0",
      bibleTitleAreaLeft: "30",
      bibleTitleAreaWidth: "90",
      bibleTitleAreaHeight: "15",
    });
    expect(state().lyricsArea).toEqual({ top: 60, left: 0, width: 100, height: 40 });
    expect(state().bibleTitleArea).toEqual({ top: 0, left: 30, width: 70, height: 15 });
  });

  it("keeps texts unchanged, an empty text and colour case included, and reads feedback_user_name", () => {
    state().loadFromSettings({
      songTitleColor: "#FFD700",
      songLyricsColor: "#ffd700",
      songBackground: "",
      feedback_user_name: "Ana",
      clockPosition: "top-right",
    });
    expect(state().songTitleColor).toBe("#FFD700");
    expect(state().songLyricsColor).toBe("#ffd700");
    expect(state().songBackground).toBe("");
    expect(state().feedbackUserName).toBe("Ana");
    expect(state().clockPosition).toBe("top-right");
  });

  it("notifies subscribers once and leaves the subtitle size alone", () => {
    state().setSubtitleFontSize(80);
    const listener = vi.fn();
    const stop = useAppearanceStore.subscribe(listener);
    state().loadFromSettings({ songTitleSize: "40", theme: "light" });
    stop();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(state().subtitleFontSize).toBe(80);
  });
});

describe("setters", () => {
  it("saves an area as four keys in order, each followed by change_setting", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const area = { top: 10, left: 5, width: 80, height: 20 };
    state().setTitleArea(area);
    expect(state().titleArea).toBe(area);
    expect(calls.map((c) => [c.cmd, c.args.key ?? JSON.parse(String(c.args.details)).key])).toEqual([
      ["save_setting", "titleAreaTop"],
      ["log_action", "titleAreaTop"],
      ["save_setting", "titleAreaLeft"],
      ["log_action", "titleAreaLeft"],
      ["save_setting", "titleAreaWidth"],
      ["log_action", "titleAreaWidth"],
      ["save_setting", "titleAreaHeight"],
      ["log_action", "titleAreaHeight"],
    ]);
    expect(callsOf("save_setting").map((a) => a.value)).toEqual(["10", "5", "80", "20"]);
    expect(log).toHaveBeenCalledWith("Title area updated:", area);
  });

  it.each([
    ["setBibleContentArea", "bibleContentArea", "Bible content area updated:"],
    ["setLyricsArea", "lyricsArea", "Lyrics area updated:"],
  ] as const)("%s saves under the %s keys", (setter, prefix, line) => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    state()[setter]({ top: 1.5, left: 0, width: 33.33, height: 12.345 });
    expect(callsOf("save_setting")).toEqual([
      { key: `${prefix}Top`, value: "1.5" },
      { key: `${prefix}Left`, value: "0" },
      { key: `${prefix}Width`, value: "33.33" },
      { key: `${prefix}Height`, value: "12.345" },
    ]);
    expect(log).toHaveBeenCalledWith(line, expect.any(Object));
  });

  it.each([
    ["setSongTitleSize", 32, "songTitleSize", "32"],
    ["setClockSize", 12.5, "clockSize", "12.5"],
    ["setBibleLyricsSize", 0, "bibleLyricsSize", "0"],
  ] as const)("%s(%s) saves %s as %j", (setter, value, key, text) => {
    state()[setter](value);
    expect(callsOf("save_setting")).toEqual([{ key, value: text }]);
  });

  it("saves under the setting's own key where it differs from the field", () => {
    state().setFeedbackUserName("Ana");
    state().setProjectionMode("subtitle");
    state().setTheme("light");
    expect(callsOf("save_setting")).toEqual([
      { key: "feedback_user_name", value: "Ana" },
      { key: "projectionMode", value: "subtitle" },
      { key: "theme", value: "light" },
    ]);
    expect(state().feedbackUserName).toBe("Ana");
  });

  it("changes the subtitle size without sending anything", () => {
    state().setSubtitleFontSize(50);
    expect(state().subtitleFontSize).toBe(50);
    expect(calls).toEqual([]);
  });
});
