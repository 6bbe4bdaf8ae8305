import { create } from "zustand";
import { clampArea } from "./area/areaMath";
import { saveSetting } from "./bridge";
import {
  appearanceFields,
  areaKeySuffixes,
  areaSettings,
  defaultAreas,
  readNumber,
  readText,
  type AppearanceFieldRow as FieldRow,
  type AreaRect,
  type Kind,
  type KindValue,
  type SettingsMap,
} from "./settings";

export type Theme = KindValue["theme"];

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
function readArea(settings: SettingsMap, row: Extract<FieldRow, { kind: "area" }>): AreaRect {
  const [top, left, width, height] = areaKeySuffixes.map((p) => Number(readText(settings, `${row.key}${p}`)));
  const stored = { top, left, width, height };
  return clampArea(Object.values(stored).every(Number.isFinite) ? stored : { ...row.default });
}

function readField(settings: SettingsMap, row: FieldRow): StoredAppearance[FieldRow["field"]] {
  switch (row.kind) {
    case "text":
      return readText(settings, row.key);
    case "theme":
      return toTheme(readText(settings, row.key));
    case "size":
      return readNumber(settings, row.key);
    case "area":
      return readArea(settings, row);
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
    case "size":
      // String() gives the shortest text that reads back as the same number.
      saveSetting(row.key, String(value));
      return;
    case "area": {
      const area = value as AreaRect;
      for (const [key, text] of areaSettings(row.key, area)) saveSetting(key, text);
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
