// The clock or the count-down as the projection page draws it.
import { cssFontFamily, cssFontWeight } from "@/frame/fontMapping";
import { clampTextSize, clockFallbackSize } from "@/frame/textSize";
import { Backgrounds, type DrawnPicture } from "./Backgrounds";
import { clockPlacement } from "./screenLook";
import type { DrawnLook, IncomingSlide } from "./slide";

// How far the clock text's shadow reaches beyond the text (its 20 px blur below a 4 px offset).
const clockShadowReach = 28;

// The clock text with each digit a 0: what sizes its box.
function digitPattern(text: string): string {
  return text.replace(/[0-9]/g, "0");
}

/** The clock or the count-down: its digits placed over its colour and its picture, if any. */
export function ClockScreen({
  slide,
  look,
  picture,
  onPictureDrawn,
}: {
  slide: IncomingSlide;
  look: DrawnLook;
  picture: string | null;
  onPictureDrawn: (drawn: DrawnPicture | null) => void;
}) {
  return (
    <div
      data-testid="projection-clock"
      className="fixed inset-0 overflow-hidden"
      style={{ backgroundColor: slide.clock_bg_color || "#000000" }}
    >
      {picture !== null && (
        <>
          {/* Drawn by an element of its own, so that the clock is shown only once it has decoded. */}
          <Backgrounds address={picture} testId="projection-clock-picture" onDrawn={onPictureDrawn} />
          <div className="absolute inset-0 bg-black/30" />
        </>
      )}
      <div className="absolute inset-0 flex" style={clockPlacement(slide.clock_position)}>
        <div
          data-testid="projection-clock-text"
          data-pattern={digitPattern(slide.content)}
          // Whole class names only: the stylesheet is generated from the names it finds written out.
          className={slide.is_finished === true ? "digits-frame clock-pulse" : "digits-frame"}
          style={{
            // The box takes the size of the text with every digit a 0 (the same width in figures
            // of equal width), wide enough for the shadow and placed as the bare text would be;
            // the digits are drawn over it in a box nothing can resize, so a tick lays out and
            // paints them alone.
            contain: "layout paint style",
            padding: `${clockShadowReach}px`,
            margin: `-${clockShadowReach}px`,
            color: look.lyricsColor || "#ffffff",
            fontFamily: cssFontFamily(look.lyricsFont),
            fontSize: `${clampTextSize(look.lyricsSize, clockFallbackSize)}px`,
            fontWeight: cssFontWeight(look.lyricsWeight),
            fontVariantNumeric: "tabular-nums",
            textShadow: "0 4px 20px rgba(0,0,0,0.5)",
          }}
        >
          <span className="live-digits absolute inset-0" style={{ padding: `${clockShadowReach}px` }}>
            {slide.content}
          </span>
        </div>
      </div>
    </div>
  );
}
