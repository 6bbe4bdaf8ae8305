// The slide record, declared once on this side: what `project_slide` takes, what the projection
// page receives, and the look a song or a Bible slide is drawn with. A new look field is one row
// of `lookTable` here (and one row of the back end's field table).
import { call, listen, type UnlistenFn } from "@/shell";
import { defaultAreas, type AreaRect } from "@/frame/settings";
import type { AppearanceFields } from "@/frame/useAppearanceStore";
import { isBibleItem, slideBackground, type SlideItem } from "./slideFormatting";
import { boundSlideTitle } from "./slideLength";

/** The kinds of slide `project_slide` carries. */
export type SlideKind = "song" | "bible" | "clock" | "empty";
/** The two kinds drawn with the operator's appearance settings. */
export type LookKind = "song" | "bible";

/** How a song or a Bible slide's text is drawn. */
export interface TextLook {
  titleColor: string;
  lyricsColor: string;
  titleFont: string;
  titleSize: number;
  titleWeight: string;
  lyricsFont: string;
  lyricsSize: number;
  lyricsWeight: string;
}

/** Where each look field of a song and of a Bible slide is read from, in the order it is sent. */
export const lookTable: Array<{ field: keyof TextLook; song: keyof AppearanceFields; bible: keyof AppearanceFields }> =
  [
    { field: "titleColor", song: "songTitleColor", bible: "bibleTitleColor" },
    { field: "lyricsColor", song: "songLyricsColor", bible: "bibleLyricsColor" },
    { field: "titleFont", song: "songTitleFont", bible: "bibleTitleFont" },
    { field: "titleSize", song: "songTitleSize", bible: "bibleTitleSize" },
    { field: "titleWeight", song: "songTitleWeight", bible: "bibleTitleWeight" },
    { field: "lyricsFont", song: "songLyricsFont", bible: "bibleLyricsFont" },
    { field: "lyricsSize", song: "songLyricsSize", bible: "bibleLyricsSize" },
    { field: "lyricsWeight", song: "songLyricsWeight", bible: "bibleLyricsWeight" },
  ];

/** The look of `kind` in the appearance settings `look`. */
export function lookFor(kind: LookKind, look: AppearanceFields): TextLook {
  const fields: Record<string, unknown> = {};
  for (const row of lookTable) fields[row.field] = look[row[kind]];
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

export function slideAreas(look: SlideAreas): SlideAreas {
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

/**
 * The look's own pictures, which every song or Bible slide carries so that the page holds them
 * decoded before a slide draws them.
 */
export type LookBackgrounds = Pick<AppearanceFields, "songBackground" | "songBodyBackground" | "bibleBackground">;

/** One slide as `project_slide` takes it besides the monitor; members left out arrive as null. */
export interface OutgoingSlide
  extends Partial<TextLook>,
    Partial<SlideAreas>,
    Partial<{ [K in keyof LookBackgrounds]: string | null }> {
  title: string;
  content: string;
  background: string | null;
  itemType: SlideKind;
  projectionMode?: string;
  isFinished?: boolean;
  clockBgColor?: string;
  clockBackground?: string | null;
  clockPosition?: string;
}

/** The look a slide is drawn with: any member may be absent (the page's own default then). */
export type DrawnLook = { [K in keyof TextLook]?: TextLook[K] | null };

/**
 * What the frozen preview draws while the projection window keeps its picture: the slide as it
 * was sent (its text, title, colours and mode), or a gallery picture by its path.
 */
export interface FrozenContent
  extends Pick<OutgoingSlide, "title" | "content">,
    Pick<TextLook, "titleColor" | "lyricsColor"> {
  type: "slide" | "image";
  /** A slide's background setting; empty for a picture. */
  background: string;
  itemType: LookKind | "image";
  projectionMode: string;
  /** Slides only. */
  subtitleFontSize?: number;
  /** Gallery pictures only. */
  imagePath?: string;
}

/** One slide as the back end delivers it to the projection page; absent values come as null. */
export type IncomingSlide = {
  title: string;
  content: string;
  background?: string | null;
  item_type: string;
  title_color?: string | null;
  lyrics_color?: string | null;
  title_font?: string | null;
  title_size?: number | null;
  title_weight?: string | null;
  lyrics_font?: string | null;
  lyrics_size?: number | null;
  lyrics_weight?: string | null;
  projection_mode?: string | null;
  image_path?: string | null;
  is_image?: boolean | null;
  is_finished?: boolean | null;
  clock_bg_color?: string | null;
  clock_background?: string | null;
  clock_position?: string | null;
  title_area?: AreaRect | null;
  content_area?: AreaRect | null;
  lyrics_area?: AreaRect | null;
  bible_title_area?: AreaRect | null;
  bible_content_area?: AreaRect | null;
  song_background?: string | null;
  song_body_background?: string | null;
  bible_background?: string | null;
  token?: number;
};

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
 * Sends `slide` to the projection window on `monitor`, for the projection of that generation:
 * the one way a slide leaves this side (through the projection screen, or the prewarm's
 * placeholder).
 */
export function projectSlide(monitor: string, slide: OutgoingSlide, generation?: number): Promise<null> {
  return call("project_slide", generation === undefined ? { monitor, ...slide } : { monitor, ...slide, generation });
}

/** The slide the back end holds as the current one, if any: the projection page's first. */
export async function currentSlide(): Promise<IncomingSlide | null> {
  return (await call("get_current_slide")) as IncomingSlide | null;
}

/** Hands every slide the back end delivers to this page to `cb`. */
export function onDeliveredSlide(cb: (slide: IncomingSlide) => void): Promise<UnlistenFn> {
  return listen("update_projection", (event) => cb(event.payload as IncomingSlide));
}
