// The slide record, declared once on this side: what `project_slide` takes, what the projection
// page receives (the same members in snake_case), and the look a song, a Bible slide or the clock
// is drawn with. A new look field is one row of `lookRows` here (and one row of the back end's
// field table); the types, the wire names and the layers' props follow from it.
import { call, listen, type UnlistenFn } from "@/shell";
import { defaultAreas, type AreaRect } from "@/frame/settings";
import type { AppearanceFields } from "@/frame/useAppearanceStore";
import { isBibleItem, slideBackground, type SlideItem } from "./slideFormatting";
import { boundSlideTitle } from "./slideLength";

/** The kinds of slide `project_slide` carries. */
export type SlideKind = "song" | "bible" | "clock" | "empty";
/** The two kinds drawn with the operator's appearance settings. */
export type LookKind = "song" | "bible";

/** Where a look field is read from: a setting, or a value no setting holds. */
type LookSource = keyof AppearanceFields | { fixed: string };

function fixed<const V extends string>(value: V): { fixed: V } {
  return { fixed: value };
}

/** One row of the look table. */
export interface LookRow {
  field: string;
  song: keyof AppearanceFields;
  bible: keyof AppearanceFields;
  clock: LookSource;
}

/**
 * Where each look field of a song, a Bible slide and the clock is read from, in the order it is
 * sent. The clock draws its digits as text in its own settings; its title fields are sent fixed.
 */
const lookRows = [
  { field: "titleColor", song: "songTitleColor", bible: "bibleTitleColor", clock: fixed("#ffffff") },
  { field: "lyricsColor", song: "songLyricsColor", bible: "bibleLyricsColor", clock: "clockColor" },
  { field: "titleFont", song: "songTitleFont", bible: "bibleTitleFont", clock: "clockFont" },
  { field: "titleSize", song: "songTitleSize", bible: "bibleTitleSize", clock: "clockSize" },
  { field: "titleWeight", song: "songTitleWeight", bible: "bibleTitleWeight", clock: fixed("bold") },
  { field: "lyricsFont", song: "songLyricsFont", bible: "bibleLyricsFont", clock: "clockFont" },
  { field: "lyricsSize", song: "songLyricsSize", bible: "bibleLyricsSize", clock: "clockSize" },
  { field: "lyricsWeight", song: "songLyricsWeight", bible: "bibleLyricsWeight", clock: fixed("bold") },
] as const satisfies readonly LookRow[];

/** How a slide's text is drawn: a member per row, of the type of the song's setting. */
export type TextLook = { -readonly [R in (typeof lookRows)[number] as R["field"]]: AppearanceFields[R["song"]] };

/** The rows as every builder reads them, one by one. */
export const lookTable: Array<LookRow & { field: keyof TextLook }> = [...lookRows];

/** The look of `kind` in the appearance settings `look`. */
export function lookFor(kind: LookKind | "clock", look: AppearanceFields): TextLook {
  const fields: Record<string, unknown> = {};
  for (const row of lookTable) {
    const source = row[kind];
    fields[row.field] = typeof source === "object" ? source.fixed : look[source];
  }
  return fields as unknown as TextLook;
}

/** The kind whose look an item is drawn with. */
export function lookKindOf(item: SlideItem | null | undefined): LookKind {
  return isBibleItem(item) ? "bible" : "song";
}

/** The five layout rectangles every song or Bible slide carries; the page picks by kind. */
export type SlideAreas = Pick<
  AppearanceFields,
  "titleArea" | "contentArea" | "lyricsArea" | "bibleTitleArea" | "bibleContentArea"
>;

function slideAreas(look: SlideAreas): SlideAreas {
  return {
    titleArea: look.titleArea,
    contentArea: look.contentArea,
    lyricsArea: look.lyricsArea,
    bibleTitleArea: look.bibleTitleArea,
    bibleContentArea: look.bibleContentArea,
  };
}

/**
 * The title and text rectangles a slide is drawn in: a Bible slide's own pair; a song's title
 * area, with its text in the content area under a shown title and in the lyrics area otherwise.
 */
export function areasFor(kind: string, titleShown: boolean, areas: SlideAreas): { title: AreaRect; content: AreaRect } {
  if (kind === "bible") return { title: areas.bibleTitleArea, content: areas.bibleContentArea };
  return { title: areas.titleArea, content: titleShown ? areas.contentArea : areas.lyricsArea };
}

/** How a slide is drawn: as a Bible slide or not, in subtitles or not, with its title or not. */
export interface SlideManner {
  isBible: boolean;
  subtitleMode: boolean;
  titleShown: boolean;
}

/**
 * The page's rules for a slide of `kind` in `projectionMode`, shared by the previews: only a song
 * is drawn in subtitles, which show no title; otherwise the title shows when `titleWanted`.
 */
export function slideManner(
  kind: string,
  projectionMode: string | null | undefined,
  titleWanted: boolean,
): SlideManner {
  const isBible = kind === "bible";
  const subtitleMode = projectionMode === "subtitle" && !isBible;
  return { isBible, subtitleMode, titleShown: titleWanted && !subtitleMode };
}

/**
 * The look's own pictures, which every song or Bible slide carries so that the page holds them
 * decoded before a slide draws them.
 */
type LookBackgrounds = Pick<AppearanceFields, "songBackground" | "songBodyBackground" | "bibleBackground">;

/** What a slide may carry besides its text and kind, each member under its name as sent. */
type SlideMembers = TextLook &
  SlideAreas & { [K in keyof LookBackgrounds]: string | null } & {
    background: string | null;
    projectionMode: string;
    isFinished: boolean;
    clockBgColor: string;
    clockBackground: string | null;
    clockPosition: string;
  };

/** One slide as `project_slide` takes it besides the monitor; members left out arrive as null. */
export type OutgoingSlide = {
  title: string;
  content: string;
  background: string | null;
  itemType: SlideKind;
} & Partial<Omit<SlideMembers, "background">>;

/** The look a slide is drawn with: any member may be absent (the page's own default then). */
export type DrawnLook = { [K in keyof TextLook]?: TextLook[K] | null };

/**
 * What the frozen preview draws while the projection window keeps its picture: the slide as it
 * was sent (its text, title, colours and mode), or a gallery picture by its path.
 */
export type FrozenContent =
  | (Pick<OutgoingSlide, "title" | "content"> &
      Pick<TextLook, "titleColor" | "lyricsColor"> & {
        type: "slide";
        /** The slide's background setting. */
        background: string;
        itemType: LookKind;
        projectionMode: string;
        subtitleFontSize?: number;
      })
  | {
      type: "image";
      /** The picture's file name. */
      title: string;
      imagePath: string;
    };

/** A member's name as the back end delivers it: titleColor → title_color. */
type WireName<K extends string> = K extends `${infer C}${infer Rest}`
  ? `${C extends Lowercase<C> ? C : `_${Lowercase<C>}`}${WireName<Rest>}`
  : K;

function wireName<K extends string>(member: K): WireName<K> {
  return member.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`) as WireName<K>;
}

/** What the back end adds to a gallery picture's payload. */
type PictureMembers = { imagePath: string; isImage: boolean };
type DeliveredMembers = SlideMembers & PictureMembers;

/** One slide as the back end delivers it to the projection page; absent values come as null. */
export type IncomingSlide = {
  title: string;
  content: string;
  item_type: string;
  token?: number;
} & { [K in keyof DeliveredMembers as WireName<K>]?: DeliveredMembers[K] | null };

/** Each look field beside its wire name, worked out once rather than at every drawing. */
const lookWireNames = lookTable.map(({ field }) => [field, wireName(field)] as const);

/** The look of a slide the page received, as sent. */
export function incomingLook(slide: IncomingSlide): DrawnLook {
  const look: Record<string, unknown> = {};
  for (const [field, wire] of lookWireNames) look[field] = slide[wire];
  return look as DrawnLook;
}

/** The rectangles of a slide the page received, the defaults standing in for absent ones. */
export function incomingAreas(slide: IncomingSlide): SlideAreas {
  return {
    titleArea: slide.title_area ?? defaultAreas.title,
    contentArea: slide.content_area ?? defaultAreas.content,
    lyricsArea: slide.lyrics_area ?? defaultAreas.lyrics,
    bibleTitleArea: slide.bible_title_area ?? defaultAreas.bibleTitle,
    bibleContentArea: slide.bible_content_area ?? defaultAreas.bibleContent,
  };
}

/**
 * Slide `index` of a song or Bible item as it is sent, or null when there is none. Subtitle mode
 * sends a song's text at the one size every subtitle slide fits.
 */
export function buildSlidePayload(
  item: SlideItem | null,
  slides: readonly string[],
  index: number,
  look: AppearanceFields,
): OutgoingSlide | null {
  if (!item || index < 0 || index >= slides.length) return null;
  const kind = lookKindOf(item);
  const background = slideBackground(item, index, look.songBackground, look.songBodyBackground, look.bibleBackground);
  const slide: OutgoingSlide = {
    title: boundSlideTitle(item, index),
    content: slides[index],
    background: background === "" ? null : background,
    itemType: kind,
    ...lookFor(kind, look),
    projectionMode: look.projectionMode,
    ...slideAreas(look),
    songBackground: look.songBackground || null,
    songBodyBackground: look.songBodyBackground || null,
    bibleBackground: look.bibleBackground || null,
  };
  if (kind === "song" && look.projectionMode === "subtitle") slide.lyricsSize = look.subtitleFontSize;
  return slide;
}

/**
 * The clock's look, as its slide carries it: its column of the look table and its own backdrop
 * and place. A change of any of it is drawn at once.
 */
export function clockLook(look: AppearanceFields) {
  return {
    ...lookFor("clock", look),
    clockBgColor: look.clockBgColor,
    clockBackground: look.clockBackground === "" ? null : look.clockBackground,
    clockPosition: look.clockPosition,
  };
}

/** The clock slide showing `text`, in the clock's look; `finished` makes a count-down's end pulse. */
export function buildClockSlide(text: string, finished: boolean, look: AppearanceFields): OutgoingSlide {
  return {
    title: "",
    content: text,
    background: null,
    itemType: "clock",
    ...clockLook(look),
    projectionMode: "default",
    isFinished: finished,
  };
}

/** What a request says of its projection beside the slide (see `project_slide`'s arguments). */
export interface ProjectionAsk {
  generation?: number;
  standIn?: boolean;
}

/** The arguments `ask` adds: only those it gives. */
export function askArgs({ generation, standIn }: ProjectionAsk): ProjectionAsk {
  return { ...(generation === undefined ? {} : { generation }), ...(standIn ? { standIn } : {}) };
}

/**
 * Sends `slide` to the projection window on `monitor`, for the projection `ask` names: the one way
 * a slide leaves this side (through the projection screen, or the prewarm's placeholder).
 */
export function projectSlide(monitor: string, slide: OutgoingSlide, ask: ProjectionAsk = {}): Promise<null> {
  return call("project_slide", { monitor, ...slide, ...askArgs(ask) });
}

/** The slide the back end holds as the current one, if any: the projection page's first. */
export async function currentSlide(): Promise<IncomingSlide | null> {
  return (await call("get_current_slide")) as IncomingSlide | null;
}

/** Hands every slide the back end delivers to this page to `cb`. */
export function onDeliveredSlide(cb: (slide: IncomingSlide) => void): Promise<UnlistenFn> {
  return listen("update_projection", (event) => cb(event.payload as IncomingSlide));
}
