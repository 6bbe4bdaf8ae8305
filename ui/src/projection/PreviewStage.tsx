// The scaled replica of the projection screen that both previews draw: a stage of the monitor's
// logical size, so that text is fitted in the monitor's own pixels, drawn by the page's rules.
import type { CSSProperties, ReactNode } from "react";
import type { AreaRect } from "@/frame/settings";
import { clampTextSize } from "@/frame/textSize";
import { backgroundAddress } from "./screenLook";
import { SlideLayers, type DrawnSlide } from "./SlideLayers";
import { usePreviewScale } from "./usePreviewScale";
import { subtitleStartSize } from "./useSubtitleFontSize";
import { useTextFit } from "./useTextFit";

export interface PreviewBoxProps {
  aspectRatio: string;
  monitorWidth: number;
  monitorHeight: number;
  /** The stage's own colour; none leaves the box's. */
  stageColor?: string;
  className: string;
  style?: CSSProperties;
  testId: string;
  children: ReactNode;
}

export function PreviewBox({
  aspectRatio,
  monitorWidth,
  monitorHeight,
  stageColor,
  className,
  style,
  testId,
  children,
}: PreviewBoxProps) {
  const { ref, scale } = usePreviewScale(monitorWidth);
  return (
    <div
      ref={ref}
      data-testid={testId}
      className={`relative w-full overflow-hidden rounded-xl border-2 ${className}`}
      style={{ aspectRatio, ...style }}
    >
      <div
        data-testid="preview-stage"
        className="absolute left-0 top-0 overflow-hidden"
        style={{
          width: `${monitorWidth}px`,
          height: `${monitorHeight}px`,
          transform: `scale(${scale})`,
          transformOrigin: "top left",
          backgroundColor: stageColor,
        }}
      >
        {children}
      </div>
    </div>
  );
}

/** What one slide on the stage is drawn from: the slide, its background setting and its sizes. */
export interface SlideLook extends DrawnSlide {
  background: string | null;
  subtitleSize: number;
  monitorWidth: number;
  /** What refits the title besides its text and rectangle. */
  titleFitKey: unknown;
}

const rectDeps = (r: AreaRect) => [r.top, r.left, r.width, r.height];

/** One slide on the stage, drawn as the projection page draws it, its sizes within the page's range. */
export function PreviewSlide({ background, subtitleSize, monitorWidth, titleFitKey, ...drawn }: SlideLook) {
  const titleFit = useTextFit<HTMLDivElement>(
    [drawn.title, titleFitKey, ...rectDeps(drawn.titleRect), monitorWidth, drawn.titleShown],
    clampTextSize(drawn.look.titleSize),
  );
  const contentFit = useTextFit<HTMLDivElement>(
    [drawn.content, ...rectDeps(drawn.contentRect), monitorWidth, drawn.subtitleMode],
    clampTextSize(drawn.look.lyricsSize),
  );
  return (
    <SlideLayers
      {...drawn}
      subtitleSize={clampTextSize(subtitleSize, subtitleStartSize)}
      testIdPrefix="preview"
      background={backgroundAddress(background)}
      titleRef={titleFit.ref}
      contentRef={contentFit.ref}
    />
  );
}
