/** A layout rectangle in percent of the projection surface. */
export interface AreaRect {
  top: number;
  left: number;
  width: number;
  height: number;
}

/** The stored settings as `init_database` hands them over: key to text. */
export type SettingsMap = Record<string, string>;

/** What a look setting holds, by its kind: a text size is a number of pixels. */
export interface KindValue {
  text: string;
  theme: "light" | "dark";
  size: number;
  area: AreaRect;
}
export type Kind = keyof KindValue;

/**
 * Every stored look setting, in declared order: the appearance store's field, its settings key
 * (for an area the prefix of its four keys), its kind and the default a missing key takes (for a
 * theme the stored text, "system", which loads as dark). The appearance store, its setters and
 * `settingsDefaults` all derive from this table.
 */
export const appearanceFields = [
  { field: "projectionMode", key: "projectionMode", kind: "text", default: "default" },
  { field: "theme", key: "theme", kind: "theme", default: "system" },
  { field: "songBackground", key: "songBackground", kind: "text", default: "/backgrounds/bg-song.png" },
  { field: "songBodyBackground", key: "songBodyBackground", kind: "text", default: "/backgrounds/bg-song-body.png" },
  { field: "bibleBackground", key: "bibleBackground", kind: "text", default: "/backgrounds/bg-bible.png" },
  { field: "songTitleColor", key: "songTitleColor", kind: "text", default: "#ffffff" },
  { field: "songLyricsColor", key: "songLyricsColor", kind: "text", default: "#ffffff" },
  { field: "bibleTitleColor", key: "bibleTitleColor", kind: "text", default: "#ffffff" },
  { field: "bibleLyricsColor", key: "bibleLyricsColor", kind: "text", default: "#ffffff" },
  { field: "songTitleFont", key: "songTitleFont", kind: "text", default: "Inter" },
  { field: "songTitleSize", key: "songTitleSize", kind: "size", default: 32 },
  { field: "songTitleWeight", key: "songTitleWeight", kind: "text", default: "bold" },
  { field: "songLyricsFont", key: "songLyricsFont", kind: "text", default: "Inter" },
  { field: "songLyricsSize", key: "songLyricsSize", kind: "size", default: 72 },
  { field: "songLyricsWeight", key: "songLyricsWeight", kind: "text", default: "bold" },
  { field: "bibleTitleFont", key: "bibleTitleFont", kind: "text", default: "Inter" },
  { field: "bibleTitleSize", key: "bibleTitleSize", kind: "size", default: 40 },
  { field: "bibleTitleWeight", key: "bibleTitleWeight", kind: "text", default: "bold" },
  { field: "bibleLyricsFont", key: "bibleLyricsFont", kind: "text", default: "Inter" },
  { field: "bibleLyricsSize", key: "bibleLyricsSize", kind: "size", default: 64 },
  { field: "bibleLyricsWeight", key: "bibleLyricsWeight", kind: "text", default: "medium" },
  { field: "feedbackUserName", key: "feedback_user_name", kind: "text", default: "" },
  { field: "clockFont", key: "clockFont", kind: "text", default: "Inter" },
  { field: "clockSize", key: "clockSize", kind: "size", default: 120 },
  { field: "clockColor", key: "clockColor", kind: "text", default: "#ffffff" },
  { field: "clockBgColor", key: "clockBgColor", kind: "text", default: "#000000" },
  { field: "clockBackground", key: "clockBackground", kind: "text", default: "" },
  { field: "clockPosition", key: "clockPosition", kind: "text", default: "center" },
  { field: "titleArea", key: "titleArea", kind: "area", default: { top: 0, left: 0, width: 100, height: 15 } },
  { field: "contentArea", key: "contentArea", kind: "area", default: { top: 15, left: 0, width: 100, height: 85 } },
  { field: "lyricsArea", key: "lyricsArea", kind: "area", default: { top: 0, left: 0, width: 100, height: 100 } },
  {
    field: "bibleTitleArea",
    key: "bibleTitleArea",
    kind: "area",
    default: { top: 0, left: 0, width: 100, height: 15 },
  },
  {
    field: "bibleContentArea",
    key: "bibleContentArea",
    kind: "area",
    default: { top: 15, left: 0, width: 100, height: 85 },
  },
] as const satisfies readonly { field: string; key: string; kind: Kind; default: string | number | AreaRect }[];

export type AppearanceFieldRow = (typeof appearanceFields)[number];

/** The four keys an area is stored under, by the suffix after its prefix. */
export const areaKeySuffixes = ["Top", "Left", "Width", "Height"] as const;

/** The settings an area is stored as, in order: titleArea → titleAreaTop … titleAreaHeight. */
export function areaSettings(prefix: string, area: AreaRect): [key: string, text: string][] {
  return areaKeySuffixes.map((suffix) => [`${prefix}${suffix}`, String(area[suffix.toLowerCase() as keyof AreaRect])]);
}

type AreaRow = Extract<AppearanceFieldRow, { kind: "area" }>;
type LookKey = Exclude<AppearanceFieldRow, AreaRow>["key"] | `${AreaRow["key"]}${(typeof areaKeySuffixes)[number]}`;

/** The settings of the other stores with a default: the two switches and the last sync. */
const otherDefaults = {
  endProjectionOnAudioEnd: "true",
  auto_sync_enabled: "true",
  last_sync_at: "",
} as const;

function lookDefaults(): Record<LookKey, string> {
  const texts: Record<string, string> = {};
  for (const row of appearanceFields) {
    if (row.kind === "area") {
      for (const [key, text] of areaSettings(row.key, row.default)) texts[key] = text;
    } else {
      texts[row.key] = String(row.default);
    }
  }
  return texts as Record<LookKey, string>;
}

/** Text used for every key the stored settings lack. */
export const settingsDefaults: Readonly<Record<LookKey | keyof typeof otherDefaults, string>> = Object.freeze({
  ...lookDefaults(),
  ...otherDefaults,
});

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
