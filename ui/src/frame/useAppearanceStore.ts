import { create } from "zustand";
import { saveSetting } from "./bridge";
import {
  defaultAreas,
  readNumber,
  readText,
  settingsDefaults,
  type AreaRect,
  type SettingKey,
  type SettingsMap,
} from "./settings";

export type Theme = "light" | "dark";

export type AreaField =
  | "titleArea"
  | "contentArea"
  | "lyricsArea"
  | "bibleTitleArea"
  | "bibleContentArea";

export interface AppearanceFields {
  projectionMode: string;
  theme: Theme;
  songBackground: string;
  songBodyBackground: string;
  bibleBackground: string;
  songTitleColor: string;
  songLyricsColor: string;
  bibleTitleColor: string;
  bibleLyricsColor: string;
  songTitleFont: string;
  songTitleSize: number;
  songTitleWeight: string;
  songLyricsFont: string;
  songLyricsSize: number;
  songLyricsWeight: string;
  bibleTitleFont: string;
  bibleTitleSize: number;
  bibleTitleWeight: string;
  bibleLyricsFont: string;
  bibleLyricsSize: number;
  bibleLyricsWeight: string;
  feedbackUserName: string;
  clockFont: string;
  clockSize: number;
  clockColor: string;
  clockBgColor: string;
  clockBackground: string;
  clockPosition: string;
  titleArea: AreaRect;
  contentArea: AreaRect;
  lyricsArea: AreaRect;
  bibleTitleArea: AreaRect;
  bibleContentArea: AreaRect;
  /** The one font size of subtitle slides; never saved. */
  subtitleFontSize: number;
}

export interface AppearanceActions {
  setProjectionMode: (mode: string) => void;
  setTheme: (theme: Theme) => void;
  setSongBackground: (path: string) => void;
  setSongBodyBackground: (path: string) => void;
  setBibleBackground: (path: string) => void;
  setSongTitleColor: (color: string) => void;
  setSongLyricsColor: (color: string) => void;
  setBibleTitleColor: (color: string) => void;
  setBibleLyricsColor: (color: string) => void;
  setSongTitleFont: (font: string) => void;
  setSongLyricsFont: (font: string) => void;
  setBibleTitleFont: (font: string) => void;
  setBibleLyricsFont: (font: string) => void;
  setClockFont: (font: string) => void;
  setSongTitleWeight: (weight: string) => void;
  setSongLyricsWeight: (weight: string) => void;
  setBibleTitleWeight: (weight: string) => void;
  setBibleLyricsWeight: (weight: string) => void;
  setSongTitleSize: (size: number) => void;
  setSongLyricsSize: (size: number) => void;
  setBibleTitleSize: (size: number) => void;
  setBibleLyricsSize: (size: number) => void;
  setClockSize: (size: number) => void;
  setClockColor: (color: string) => void;
  setClockBgColor: (color: string) => void;
  setClockBackground: (path: string) => void;
  setClockPosition: (position: string) => void;
  setTitleArea: (area: AreaRect) => void;
  setContentArea: (area: AreaRect) => void;
  setLyricsArea: (area: AreaRect) => void;
  setBibleTitleArea: (area: AreaRect) => void;
  setBibleContentArea: (area: AreaRect) => void;
  setFeedbackUserName: (name: string) => void;
  setSubtitleFontSize: (size: number) => void;
  loadFromSettings: (settings: SettingsMap) => void;
}

export type AppearanceState = AppearanceFields & AppearanceActions;

type TextField = {
  [K in keyof AppearanceFields]: AppearanceFields[K] extends string ? K : never;
}[keyof AppearanceFields];

type NumberField = {
  [K in keyof AppearanceFields]: AppearanceFields[K] extends number ? K : never;
}[keyof AppearanceFields];

const areaLogLabels: Record<AreaField, string> = {
  titleArea: "Title area updated:",
  contentArea: "Content area updated:",
  lyricsArea: "Lyrics area updated:",
  bibleTitleArea: "Bible title area updated:",
  bibleContentArea: "Bible content area updated:",
};

const areaKeySuffixes = ["Top", "Left", "Width", "Height"] as const;

function toTheme(text: string): Theme {
  return text === "light" || text === "dark" ? text : "dark";
}

/** Four keys make an area; if any of them is not a finite number the whole area takes its default. */
function readArea(settings: SettingsMap, field: AreaField): AreaRect {
  const keys = areaKeySuffixes.map((p) => `${field}${p}` as SettingKey);
  const values = keys.map((k) => Number(readText(settings, k)));
  const source = values.every(Number.isFinite)
    ? values
    : keys.map((k) => Number(settingsDefaults[k]));
  const [top, left, width, height] = source;
  return { top, left, width, height };
}

/** Before loading: the stored defaults, except theme "dark" and the `defaultAreas` split. */
function initialFields(): AppearanceFields {
  const none: SettingsMap = {};
  return {
    projectionMode: readText(none, "projectionMode"),
    theme: "dark",
    songBackground: readText(none, "songBackground"),
    songBodyBackground: readText(none, "songBodyBackground"),
    bibleBackground: readText(none, "bibleBackground"),
    songTitleColor: readText(none, "songTitleColor"),
    songLyricsColor: readText(none, "songLyricsColor"),
    bibleTitleColor: readText(none, "bibleTitleColor"),
    bibleLyricsColor: readText(none, "bibleLyricsColor"),
    songTitleFont: readText(none, "songTitleFont"),
    songTitleSize: readNumber(none, "songTitleSize"),
    songTitleWeight: readText(none, "songTitleWeight"),
    songLyricsFont: readText(none, "songLyricsFont"),
    songLyricsSize: readNumber(none, "songLyricsSize"),
    songLyricsWeight: readText(none, "songLyricsWeight"),
    bibleTitleFont: readText(none, "bibleTitleFont"),
    bibleTitleSize: readNumber(none, "bibleTitleSize"),
    bibleTitleWeight: readText(none, "bibleTitleWeight"),
    bibleLyricsFont: readText(none, "bibleLyricsFont"),
    bibleLyricsSize: readNumber(none, "bibleLyricsSize"),
    bibleLyricsWeight: readText(none, "bibleLyricsWeight"),
    feedbackUserName: readText(none, "feedback_user_name"),
    clockFont: readText(none, "clockFont"),
    clockSize: readNumber(none, "clockSize"),
    clockColor: readText(none, "clockColor"),
    clockBgColor: readText(none, "clockBgColor"),
    clockBackground: readText(none, "clockBackground"),
    clockPosition: readText(none, "clockPosition"),
    titleArea: { ...defaultAreas.title },
    contentArea: { ...defaultAreas.content },
    lyricsArea: { ...defaultAreas.lyrics },
    bibleTitleArea: { ...defaultAreas.bibleTitle },
    bibleContentArea: { ...defaultAreas.bibleContent },
    subtitleFontSize: 66,
  };
}

export const useAppearanceStore = create<AppearanceState>()((set) => {
  const text =
    <F extends TextField>(field: F, key: string = field) =>
    (value: AppearanceFields[F]) => {
      set({ [field]: value } as Pick<AppearanceFields, F>);
      saveSetting(key, value);
    };
  const number =
    <F extends NumberField>(field: F) =>
    (value: number) => {
      set({ [field]: value } as Pick<AppearanceFields, F>);
      // String() gives the shortest text that reads back as the same number.
      saveSetting(field, String(value));
    };
  const area = (field: AreaField) => (value: AreaRect) => {
    set({ [field]: value } as Pick<AppearanceFields, AreaField>);
    saveSetting(`${field}Top`, String(value.top));
    saveSetting(`${field}Left`, String(value.left));
    saveSetting(`${field}Width`, String(value.width));
    saveSetting(`${field}Height`, String(value.height));
    console.log(areaLogLabels[field], value);
  };

  return {
    ...initialFields(),
    setProjectionMode: text("projectionMode"),
    setTheme: text("theme"),
    setSongBackground: text("songBackground"),
    setSongBodyBackground: text("songBodyBackground"),
    setBibleBackground: text("bibleBackground"),
    setSongTitleColor: text("songTitleColor"),
    setSongLyricsColor: text("songLyricsColor"),
    setBibleTitleColor: text("bibleTitleColor"),
    setBibleLyricsColor: text("bibleLyricsColor"),
    setSongTitleFont: text("songTitleFont"),
    setSongLyricsFont: text("songLyricsFont"),
    setBibleTitleFont: text("bibleTitleFont"),
    setBibleLyricsFont: text("bibleLyricsFont"),
    setClockFont: text("clockFont"),
    setSongTitleWeight: text("songTitleWeight"),
    setSongLyricsWeight: text("songLyricsWeight"),
    setBibleTitleWeight: text("bibleTitleWeight"),
    setBibleLyricsWeight: text("bibleLyricsWeight"),
    setSongTitleSize: number("songTitleSize"),
    setSongLyricsSize: number("songLyricsSize"),
    setBibleTitleSize: number("bibleTitleSize"),
    setBibleLyricsSize: number("bibleLyricsSize"),
    setClockSize: number("clockSize"),
    setClockColor: text("clockColor"),
    setClockBgColor: text("clockBgColor"),
    setClockBackground: text("clockBackground"),
    setClockPosition: text("clockPosition"),
    setTitleArea: area("titleArea"),
    setContentArea: area("contentArea"),
    setLyricsArea: area("lyricsArea"),
    setBibleTitleArea: area("bibleTitleArea"),
    setBibleContentArea: area("bibleContentArea"),
    setFeedbackUserName: text("feedbackUserName", "feedback_user_name"),
    setSubtitleFontSize: (size) => set({ subtitleFontSize: size }),
    loadFromSettings: (m) =>
      // One update, so subscribers see one change.
      set({
        projectionMode: readText(m, "projectionMode"),
        theme: toTheme(readText(m, "theme")),
        songBackground: readText(m, "songBackground"),
        songBodyBackground: readText(m, "songBodyBackground"),
        bibleBackground: readText(m, "bibleBackground"),
        songTitleColor: readText(m, "songTitleColor"),
        songLyricsColor: readText(m, "songLyricsColor"),
        bibleTitleColor: readText(m, "bibleTitleColor"),
        bibleLyricsColor: readText(m, "bibleLyricsColor"),
        songTitleFont: readText(m, "songTitleFont"),
        songTitleSize: readNumber(m, "songTitleSize"),
        songTitleWeight: readText(m, "songTitleWeight"),
        songLyricsFont: readText(m, "songLyricsFont"),
        songLyricsSize: readNumber(m, "songLyricsSize"),
        songLyricsWeight: readText(m, "songLyricsWeight"),
        bibleTitleFont: readText(m, "bibleTitleFont"),
        bibleTitleSize: readNumber(m, "bibleTitleSize"),
        bibleTitleWeight: readText(m, "bibleTitleWeight"),
        bibleLyricsFont: readText(m, "bibleLyricsFont"),
        bibleLyricsSize: readNumber(m, "bibleLyricsSize"),
        bibleLyricsWeight: readText(m, "bibleLyricsWeight"),
        feedbackUserName: readText(m, "feedback_user_name"),
        clockFont: readText(m, "clockFont"),
        clockSize: readNumber(m, "clockSize"),
        clockColor: readText(m, "clockColor"),
        clockBgColor: readText(m, "clockBgColor"),
        clockBackground: readText(m, "clockBackground"),
        clockPosition: readText(m, "clockPosition"),
        titleArea: readArea(m, "titleArea"),
        contentArea: readArea(m, "contentArea"),
        lyricsArea: readArea(m, "lyricsArea"),
        bibleTitleArea: readArea(m, "bibleTitleArea"),
        bibleContentArea: readArea(m, "bibleContentArea"),
      }),
  };
});
