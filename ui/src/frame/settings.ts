/** A layout rectangle in percent of the projection surface. */
export interface AreaRect {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** The stored settings as `init_database` hands them over: key to text. */
export type SettingsMap = Record<string, string>;

/** Text used for every key the stored settings lack. */
export const settingsDefaults = {
  songBackground: "/backgrounds/bg-song.png",
  songBodyBackground: "/backgrounds/bg-song-body.png",
  bibleBackground: "/backgrounds/bg-bible.png",
  projectionMode: "default",
  theme: "system",
  songTitleColor: "#ffffff",
  songLyricsColor: "#ffffff",
  bibleTitleColor: "#ffffff",
  bibleLyricsColor: "#ffffff",
  endProjectionOnAudioEnd: "true",
  auto_sync_enabled: "true",
  feedback_user_name: "",
  last_sync_at: "",
  songTitleFont: "Inter",
  songTitleSize: "32",
  songTitleWeight: "bold",
  songLyricsFont: "Inter",
  songLyricsSize: "72",
  songLyricsWeight: "bold",
  bibleTitleFont: "Inter",
  bibleTitleSize: "40",
  bibleTitleWeight: "bold",
  bibleLyricsFont: "Inter",
  bibleLyricsSize: "64",
  bibleLyricsWeight: "medium",
  clockFont: "Inter",
  clockSize: "120",
  clockColor: "#ffffff",
  clockBgColor: "#000000",
  clockBackground: "",
  clockPosition: "center",
  titleAreaTop: "0",
  titleAreaLeft: "0",
  titleAreaWidth: "100",
  titleAreaHeight: "15",
  contentAreaTop: "15",
  contentAreaLeft: "0",
  contentAreaWidth: "100",
  contentAreaHeight: "85",
  lyricsAreaTop: "0",
  lyricsAreaLeft: "0",
  lyricsAreaWidth: "100",
  lyricsAreaHeight: "100",
  bibleTitleAreaTop: "0",
  bibleTitleAreaLeft: "0",
  bibleTitleAreaWidth: "100",
  bibleTitleAreaHeight: "15",
  bibleContentAreaTop: "15",
  bibleContentAreaLeft: "0",
  bibleContentAreaWidth: "100",
  bibleContentAreaHeight: "85",
} as const satisfies Record<string, string>;

export type SettingKey = keyof typeof settingsDefaults;

/**
 * The rectangles held before the settings are loaded, and the projection page's fall-back.
 * Deliberately not the split of `settingsDefaults` (11 / 89 against 15 / 85).
 */
export const defaultAreas: Readonly<{
  title: Readonly<AreaRect>;
  content: Readonly<AreaRect>;
  lyrics: Readonly<AreaRect>;
  bibleTitle: Readonly<AreaRect>;
  bibleContent: Readonly<AreaRect>;
}> = Object.freeze({
  title: Object.freeze({ top: 0, left: 0, width: 100, height: 11 }),
  content: Object.freeze({ top: 11, left: 0, width: 100, height: 89 }),
  lyrics: Object.freeze({ top: 0, left: 0, width: 100, height: 100 }),
  bibleTitle: Object.freeze({ top: 0, left: 0, width: 100, height: 11 }),
  bibleContent: Object.freeze({ top: 11, left: 0, width: 100, height: 89 }),
});

/** The stored text of `key`, an empty text included, else its default. */
export function readText(settings: SettingsMap, key: SettingKey): string {
  const value = Object.prototype.hasOwnProperty.call(settings, key) ? settings[key] : undefined;
  return typeof value === "string" ? value : settingsDefaults[key];
}

/** Every text but exactly "false" counts as true. */
export function readBoolean(settings: SettingsMap, key: SettingKey): boolean {
  return readText(settings, key) !== "false";
}

/**
 * Plain text-to-number conversion ("" gives 0), except that a value that is not a finite
 * number takes the key's default: NaN would reach every projection request as null.
 */
export function readNumber(settings: SettingsMap, key: SettingKey): number {
  const value = Number(readText(settings, key));
  return Number.isFinite(value) ? value : Number(settingsDefaults[key]);
}

/** An empty text means no value. */
export function readOptionalText(settings: SettingsMap, key: string): string | null {
  const value = Object.prototype.hasOwnProperty.call(settings, key) ? settings[key] : undefined;
  return typeof value === "string" && value !== "" ? value : null;
}
