// The layers of one slide (background, title, text), drawn alike by the projection page and by the
// presenter's previews, so that what the presenter sees is what the screen shows.
import type { CSSProperties, Ref } from "react";
import { clampArea } from "@/frame/area/areaMath";
import { cssFontFamily, cssFontWeight } from "@/frame/fontMapping";
import type { AreaRect } from "@/frame/settings";
import type { DrawnLook, OutgoingSlide, SlideManner } from "./slide";
import { Backgrounds, type DrawnPicture } from "./Backgrounds";
import { slideMarkup } from "./slideMarkup";

// The text's shadows: a close dark one, a soft glow, and under both the text's drop shadow, cast
// as a third text shadow rather than by a filter over the text's box. Painted on the processor,
// the filter blurred the whole box again, shadows and all, at every slide, which cost more than
// the text and its two shadows; cast from the letters alone, it is drawn wider and darker to fall
// where the filter's fell (screenshots of a slide differ by a tenth of a level on average).
export const textShadow = "2px 2px 8px rgba(0,0,0,0.9), 0 0 20px rgba(0,0,0,0.5), 0 25px 40px rgba(0,0,0,0.25)";
const subtitleOutline =
  "2px 2px 0 #000, -2px -2px 0 #000, 2px -2px 0 #000, -2px 2px 0 #000, 0px 2px 0 #000, 2px 0px 0 #000, 0px -2px 0 #000, -2px 0px 0 #000, 2px 2px 5px rgba(0,0,0,0.5)";

// A rectangle that passes the screen's edge is drawn as the part of it on the screen.
function rectStyle(area: AreaRect): CSSProperties {
  const rect = clampArea(area);
  return {
    position: "absolute",
    top: `${rect.top}%`,
    left: `${rect.left}%`,
    width: `${rect.width}%`,
    height: `${rect.height}%`,
  };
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
