import { create } from "zustand";
import { clampArea } from "./area/areaMath";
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

/** What a field holds, by its kind. */
interface KindValue {
  text: string;
  theme: Theme;
  number: number;
  area: AreaRect;
}
type Kind = keyof KindValue;

/**
 * Every stored look setting, in declared order: the field, its settings key (for an area the
 * prefix of its four keys) and its kind. The type, the initial values, the loading and the
 * setters all derive from this table.
 */
const appearanceFields = [
  { field: "projectionMode", key: "projectionMode", kind: "text" },
  { field: "theme", key: "theme", kind: "theme" },
  { field: "songBackground", key: "songBackground", kind: "text" },
  { field: "songBodyBackground", key: "songBodyBackground", kind: "text" },
  { field: "bibleBackground", key: "bibleBackground", kind: "text" },
  { field: "songTitleColor", key: "songTitleColor", kind: "text" },
  { field: "songLyricsColor", key: "songLyricsColor", kind: "text" },
  { field: "bibleTitleColor", key: "bibleTitleColor", kind: "text" },
  { field: "bibleLyricsColor", key: "bibleLyricsColor", kind: "text" },
  { field: "songTitleFont", key: "songTitleFont", kind: "text" },
  { field: "songTitleSize", key: "songTitleSize", kind: "number" },
  { field: "songTitleWeight", key: "songTitleWeight", kind: "text" },
  { field: "songLyricsFont", key: "songLyricsFont", kind: "text" },
  { field: "songLyricsSize", key: "songLyricsSize", kind: "number" },
  { field: "songLyricsWeight", key: "songLyricsWeight", kind: "text" },
  { field: "bibleTitleFont", key: "bibleTitleFont", kind: "text" },
  { field: "bibleTitleSize", key: "bibleTitleSize", kind: "number" },
  { field: "bibleTitleWeight", key: "bibleTitleWeight", kind: "text" },
  { field: "bibleLyricsFont", key: "bibleLyricsFont", kind: "text" },
  { field: "bibleLyricsSize", key: "bibleLyricsSize", kind: "number" },
  { field: "bibleLyricsWeight", key: "bibleLyricsWeight", kind: "text" },
  { field: "feedbackUserName", key: "feedback_user_name", kind: "text" },
  { field: "clockFont", key: "clockFont", kind: "text" },
  { field: "clockSize", key: "clockSize", kind: "number" },
  { field: "clockColor", key: "clockColor", kind: "text" },
  { field: "clockBgColor", key: "clockBgColor", kind: "text" },
  { field: "clockBackground", key: "clockBackground", kind: "text" },
  { field: "clockPosition", key: "clockPosition", kind: "text" },
  { field: "titleArea", key: "titleArea", kind: "area" },
  { field: "contentArea", key: "contentArea", kind: "area" },
  { field: "lyricsArea", key: "lyricsArea", kind: "area" },
  { field: "bibleTitleArea", key: "bibleTitleArea", kind: "area" },
  { field: "bibleContentArea", key: "bibleContentArea", kind: "area" },
] as const satisfies readonly { field: string; key: string; kind: Kind }[];

type FieldRow = (typeof appearanceFields)[number];

/** The fields that are saved as settings. */
export type StoredAppearance = { [R in FieldRow as R["field"]]: KindValue[R["kind"]] };

export type AreaField = Extract<FieldRow, { kind: "area" }>["field"];

export interface AppearanceFields extends StoredAppearance {
  /** The one font size of subtitle slides; never saved. */
  subtitleFontSize: number;
}

type StoredSetters = {
  [R in FieldRow as `set${Capitalize<R["field"]>}`]: (value: KindValue[R["kind"]]) => void;
};

export interface AppearanceActions extends StoredSetters {
  setSubtitleFontSize: (size: number) => void;
  loadFromSettings: (settings: SettingsMap) => void;
}

export type AppearanceState = AppearanceFields & AppearanceActions;

const areaKeySuffixes = ["Top", "Left", "Width", "Height"] as const;

function toTheme(text: string): Theme {
  return text === "light" || text === "dark" ? text : "dark";
}

/** "bibleTitleArea" → "bibleTitle", the name of its rectangle in `defaultAreas`. */
function defaultAreaOf(field: AreaField): AreaRect {
  return { ...defaultAreas[field.slice(0, -"Area".length) as keyof typeof defaultAreas] };
}

/** "bibleContentArea" → "Bible content area updated:". */
function areaLogLabel(field: AreaField): string {
  const words = field.replace(/[A-Z]/g, (c) => ` ${c.toLowerCase()}`);
  return `${words[0].toUpperCase()}${words.slice(1)} updated:`;
}

/**
 * Four keys make an area; if any of them is not a finite number the whole area takes its default.
 * An area stored past the screen's edge is held as the part of it on the screen.
 */
function readArea(settings: SettingsMap, prefix: string): AreaRect {
  const keys = areaKeySuffixes.map((p) => `${prefix}${p}` as SettingKey);
  const values = keys.map((k) => Number(readText(settings, k)));
  const source = values.every(Number.isFinite)
    ? values
    : keys.map((k) => Number(settingsDefaults[k]));
  const [top, left, width, height] = source;
  return clampArea({ top, left, width, height });
}

function readField(settings: SettingsMap, row: FieldRow): StoredAppearance[FieldRow["field"]] {
  switch (row.kind) {
    case "text":
      return readText(settings, row.key);
    case "theme":
      return toTheme(readText(settings, row.key));
    case "number":
      return readNumber(settings, row.key);
    case "area":
      return readArea(settings, row.key);
  }
}

function loadFields(settings: SettingsMap): StoredAppearance {
  const fields: Record<string, unknown> = {};
  for (const row of appearanceFields) fields[row.field] = readField(settings, row);
  return fields as StoredAppearance;
}

/** Before loading: the stored defaults, except theme "dark" and the `defaultAreas` split. */
function initialFields(): AppearanceFields {
  const fields: Record<string, unknown> = { ...loadFields({}), subtitleFontSize: 66 };
  for (const row of appearanceFields) {
    if (row.kind === "area") fields[row.field] = defaultAreaOf(row.field);
  }
  fields.theme = "dark";
  return fields as unknown as AppearanceFields;
}

/** What a setter saves after setting the state. */
function saveField(row: FieldRow, value: KindValue[Kind]): void {
  switch (row.kind) {
    case "text":
    case "theme":
      saveSetting(row.key, value as string);
      return;
    case "number":
      // String() gives the shortest text that reads back as the same number.
      saveSetting(row.key, String(value));
      return;
    case "area": {
      const area = value as AreaRect;
      saveSetting(`${row.key}Top`, String(area.top));
      saveSetting(`${row.key}Left`, String(area.left));
      saveSetting(`${row.key}Width`, String(area.width));
      saveSetting(`${row.key}Height`, String(area.height));
      console.log(areaLogLabel(row.field), area);
    }
  }
}

function setterName(field: string): string {
  return `set${field[0].toUpperCase()}${field.slice(1)}`;
}

/** The stored fields that hold a value of type `V`. */
export type FieldOf<V> = {
  [F in keyof StoredAppearance]: StoredAppearance[F] extends V ? F : never;
}[keyof StoredAppearance];

/** The setter of a stored field: "clockFont" → `setClockFont`. */
export function setterOf<F extends keyof StoredAppearance>(
  state: AppearanceState,
  field: F,
): (value: StoredAppearance[F]) => void {
  return state[setterName(field) as keyof StoredSetters] as (value: StoredAppearance[F]) => void;
}

export const useAppearanceStore = create<AppearanceState>()((set) => {
  const setters: Record<string, (value: KindValue[Kind]) => void> = {};
  for (const row of appearanceFields) {
    setters[setterName(row.field)] = (value) => {
      set({ [row.field]: value } as Partial<AppearanceFields>);
      saveField(row, value);
    };
  }
  return {
    ...initialFields(),
    ...(setters as unknown as StoredSetters),
    setSubtitleFontSize: (size) => set({ subtitleFontSize: size }),
    // One update, so subscribers see one change.
    loadFromSettings: (m) => set(loadFields(m)),
  };
});
