// The layers of one slide (background, title, text), drawn alike by the projection page and by the
// presenter's previews, so that what the presenter sees is what the screen shows.
import { useLayoutEffect, useRef, useState, type CSSProperties, type Ref } from "react";
import { clampArea } from "@/frame/area/areaMath";
import { cssFontFamily, cssFontWeight } from "@/frame/fontMapping";
import type { AreaRect } from "@/frame/settings";
import type { DrawnLook, OutgoingSlide, SlideManner } from "./slide";
import { slideMarkup } from "./slideMarkup";

// The text's shadows: a close dark one, a soft glow, and under both the text's drop shadow, cast
// as a third text shadow rather than by a filter over the text's box. Painted on the processor,
// the filter blurred the whole box again, shadows and all, at every slide, which cost more than
// the text and its two shadows; cast from the letters alone, it is drawn wider and darker to fall
// where the filter's fell (screenshots of a slide differ by a tenth of a level on average).
export const textShadow = "2px 2px 8px rgba(0,0,0,0.9), 0 0 20px rgba(0,0,0,0.5), 0 25px 40px rgba(0,0,0,0.25)";
export const subtitleOutline =
  "2px 2px 0 #000, -2px -2px 0 #000, 2px -2px 0 #000, -2px 2px 0 #000, 0px 2px 0 #000, 2px 0px 0 #000, 0px -2px 0 #000, -2px 0px 0 #000, 2px 2px 5px rgba(0,0,0,0.5)";

export function cssUrl(address: string): string {
  return `url("${address.replace(/["\\\n]/g, (c) => (c === "\n" ? "\\a " : "\\" + c))}")`;
}

// A rectangle that passes the screen's edge is drawn as the part of it on the screen.
export function rectStyle(area: AreaRect): CSSProperties {
  const rect = clampArea(area);
  return {
    position: "absolute",
    top: `${rect.top}%`,
    left: `${rect.left}%`,
    width: `${rect.width}%`,
    height: `${rect.height}%`,
  };
}

// The pictures a background element keeps in the page: the song's, its body's and the Bible's,
// and one more, so that going back and forth between slides needs no new read or decoding.
export const backgroundsHeld = 4;

/** How far the element drawing a picture has come. */
export type PictureState = "loading" | "loaded" | "failed";

/** The picture an element draws, and how far it has come. */
export interface DrawnPicture {
  address: string;
  state: PictureState;
}

export interface BackgroundsProps {
  /** The picture drawn, or none. */
  address: string | null;
  /** Pictures held ready beside it, drawn by nobody yet (the page warms the look's own). */
  warm?: readonly string[];
  /** How many pictures are held at most. */
  held?: number;
  testId: string;
  /** The drawn picture's alternative text; the held ones have none. */
  alt?: string;
  /**
   * Told, after the commit that draws it, how far the drawn picture's element has come; none when
   * nothing is drawn or the layer has gone.
   */
  onDrawn?: (drawn: DrawnPicture | null) => void;
}

/** One element in the page and what it has done: its load is its own, never its address's. */
interface HeldPicture extends DrawnPicture {
  id: number;
}

let nextPictureId = 0;

/**
 * The background picture, each picture drawn by an element of its own that stays in the page
 * once it has been wanted (the last few): whatever the view's cache keeps, the page has them. A
 * new picture is drawn over the one before, which stays on screen until the element now drawn has
 * decoded (or failed): a change never shows black in between. A picture that comes back after its
 * element was let go gets a new element, which must load again before it counts as drawn.
 */
export function Backgrounds({ address, warm = [], held = 2, testId, alt = "", onDrawn }: BackgroundsProps) {
  const warmKey = warm.join("\n");
  const [pictures, setPictures] = useState<readonly HeldPicture[]>([]);
  const [shown, setShown] = useState<number | null>(null);

  // Held least recently wanted first; the drawn picture and the one still on screen are kept.
  useLayoutEffect(() => {
    const wanted = [...new Set([...(warmKey === "" ? [] : warmKey.split("\n")), ...(address ? [address] : [])])];
    setPictures((previous) => {
      const kept = previous.filter((p) => !wanted.includes(p.address));
      const next = [
        ...kept,
        ...wanted.map((w) => previous.find((p) => p.address === w) ?? { id: ++nextPictureId, address: w, state: "loading" as const }),
      ];
      const limit = Math.max(held, wanted.length + 1);
      while (next.length > limit) {
        const drop = next.findIndex((p) => p.address !== address && p.id !== shown);
        if (drop < 0) break;
        next.splice(drop, 1);
      }
      return next.length === previous.length && next.every((p, i) => p === previous[i]) ? previous : next;
    });
  }, [address, warmKey, held, shown]);

  const drawn = address === null ? undefined : pictures.find((p) => p.address === address);
  const ready = drawn !== undefined && drawn.state !== "loading";

  useLayoutEffect(() => {
    if (address === null) setShown(null);
    else if (drawn && ready) setShown(drawn.id);
  }, [address, drawn, ready]);

  const drawnState = drawn?.state;
  useLayoutEffect(() => {
    onDrawn?.(address !== null && drawnState !== undefined ? { address, state: drawnState } : null);
  }, [address, drawnState, onDrawn]);
  // Gone with its elements: what it said no longer holds.
  const told = useRef(onDrawn);
  told.current = onDrawn;
  useLayoutEffect(() => () => told.current?.(null), []);

  const settle = (id: number, state: PictureState) =>
    setPictures((previous) =>
      previous.some((p) => p.id === id && p.state === "loading")
        ? previous.map((p) => (p.id === id ? { ...p, state } : p))
        : previous,
    );

  return (
    <div className="absolute inset-0" style={{ zIndex: 0 }}>
      {pictures.map((picture) => {
        const isDrawn = picture === drawn;
        const visible = isDrawn || (picture.id === shown && !ready && address !== null);
        return (
          <img
            key={picture.id}
            src={picture.address}
            alt={isDrawn ? alt : ""}
            aria-hidden={isDrawn && alt !== "" ? undefined : "true"}
            draggable={false}
            decoding="sync"
            data-testid={isDrawn ? testId : undefined}
            className="absolute inset-0 h-full w-full"
            style={{ objectFit: "fill", visibility: visible ? "visible" : "hidden", zIndex: isDrawn ? 1 : 0 }}
            onLoad={(event) => {
              event.currentTarget.decode().then(
                () => settle(picture.id, "loaded"),
                () => settle(picture.id, "failed"),
              );
            }}
            onError={() => settle(picture.id, "failed")}
          />
        );
      })}
    </div>
  );
}

/** One slide as the page and the previews draw it: its text and look, and where it goes. */
export interface DrawnSlide extends Pick<OutgoingSlide, "title" | "content">, SlideManner {
  look: DrawnLook;
  titleRect: AreaRect;
  contentRect: AreaRect;
}

export interface SlideLayersProps extends DrawnSlide {
  /** Names the layers' test ids: `${testIdPrefix}-title` and so on. */
  testIdPrefix: string;
  /** The address the background is drawn from; none draws only the shade. */
  background: string | null;
  /** Background pictures held ready beside it, and how many are held at most. */
  warmBackgrounds?: readonly string[];
  heldBackgrounds?: number;
  /** Told how far the drawn background's element has come (see `Backgrounds`). */
  onBackgroundDrawn?: (drawn: DrawnPicture | null) => void;
  /** The text size of subtitle mode, in pixels. */
  subtitleSize: number;
  /** The boxes whose text the caller fits. */
  titleRef: Ref<HTMLDivElement>;
  contentRef: Ref<HTMLDivElement>;
}

export function SlideLayers(s: SlideLayersProps) {
  const { look } = s;
  return (
    <>
      {!s.subtitleMode && (
        <>
          <Backgrounds
            address={s.background}
            warm={s.warmBackgrounds}
            held={s.heldBackgrounds}
            testId={`${s.testIdPrefix}-background`}
            onDrawn={s.onBackgroundDrawn}
          />
          <div className="absolute inset-0 bg-black/30" />
        </>
      )}
      {s.titleShown && (
        <div
          ref={s.titleRef}
          data-testid={`${s.testIdPrefix}-title`}
          className="z-10 flex items-center justify-center overflow-hidden"
          style={rectStyle(s.titleRect)}
        >
          <div
            className="max-w-full overflow-hidden text-ellipsis whitespace-nowrap text-center uppercase"
            style={{
              letterSpacing: "0.1em",
              padding: "0 1rem",
              color: look.titleColor ?? undefined,
              fontFamily: cssFontFamily(look.titleFont),
              fontWeight: cssFontWeight(look.titleWeight),
              textShadow,
            }}
          >
            {s.title}
          </div>
        </div>
      )}
      {s.subtitleMode ? (
        <div
          data-testid={`${s.testIdPrefix}-content`}
          className="flex items-end justify-center overflow-hidden"
          style={{ ...rectStyle(s.contentRect), padding: "2%", fontSize: `${s.subtitleSize}px` }}
        >
          <div
            className="whitespace-nowrap text-center"
            style={{
              lineHeight: 1.3,
              color: look.lyricsColor || "#ffffff",
              fontFamily: cssFontFamily(look.lyricsFont),
              fontWeight: cssFontWeight(look.lyricsWeight),
              textShadow: subtitleOutline,
            }}
            dangerouslySetInnerHTML={{ __html: slideMarkup(s.content) }}
          />
        </div>
      ) : (
        <div
          ref={s.contentRef}
          data-testid={`${s.testIdPrefix}-content`}
          className="flex items-center justify-center overflow-hidden"
          style={{ ...rectStyle(s.contentRect), padding: "2%" }}
        >
          <div
            className={s.isBible ? "inline-block text-center italic" : "inline-block text-left uppercase"}
            style={
              {
                textWrap: "balance",
                lineHeight: 1.375,
                letterSpacing: "0.025em",
                textShadow,
                color: look.lyricsColor ?? undefined,
                fontFamily: cssFontFamily(look.lyricsFont),
                fontWeight: cssFontWeight(look.lyricsWeight, s.isBible ? 500 : 700),
              } as CSSProperties
            }
            dangerouslySetInnerHTML={{ __html: slideMarkup(s.content) }}
          />
        </div>
      )}
    </>
  );
}
