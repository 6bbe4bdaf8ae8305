// The scaled replica of the projection screen that both previews draw: a stage of the monitor's
// logical size, so that text is fitted in the monitor's own pixels, drawn by the page's rules.
import type { CSSProperties, ReactNode } from "react";
import { cssFontFamily, cssFontWeight } from "@/frame/fontMapping";
import type { AreaRect } from "@/frame/settings";
import { backgroundAddress, cssUrl, dropShadow, rectStyle, subtitleOutline, textShadow } from "./ProjectionView";
import type { SlidePayload } from "./useProjection";
import { usePreviewScale } from "./usePreviewScale";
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

type DrawnFields =
  | "title"
  | "content"
  | "background"
  | "titleColor"
  | "lyricsColor"
  | "titleFont"
  | "titleSize"
  | "titleWeight"
  | "lyricsFont"
  | "lyricsSize"
  | "lyricsWeight";

/** What one slide is drawn from: its text and look, and where it goes on the stage. */
export interface SlideLook extends Pick<SlidePayload, DrawnFields> {
  isBible: boolean;
  subtitleMode: boolean;
  titleShown: boolean;
  titleRect: AreaRect;
  contentRect: AreaRect;
  subtitleSize: number;
  monitorWidth: number;
  /** What refits the title besides its text and rectangle. */
  titleFitKey: unknown;
}

const rectDeps = (r: AreaRect) => [r.top, r.left, r.width, r.height];

/** The layers of one slide on the stage, with the projection page's styles. */
export function SlideLayers(look: SlideLook) {
  const background = backgroundAddress(look.background);
  const titleFit = useTextFit<HTMLDivElement>(
    [look.title, look.titleFitKey, ...rectDeps(look.titleRect), look.monitorWidth, look.titleShown],
    look.titleSize,
  );
  const contentFit = useTextFit<HTMLDivElement>(
    [look.content, ...rectDeps(look.contentRect), look.monitorWidth, look.subtitleMode],
    look.lyricsSize,
  );
  return (
    <>
      {!look.subtitleMode && (
        <>
          {background && (
            <div
              data-testid="preview-background"
              className="absolute inset-0"
              style={{
                backgroundImage: cssUrl(background),
                backgroundSize: "100% 100%",
                backgroundPosition: "center",
                backgroundRepeat: "no-repeat",
              }}
            />
          )}
          <div className="absolute inset-0 bg-black/30" />
        </>
      )}
      {look.titleShown && (
        <div
          ref={titleFit.ref}
          data-testid="preview-title"
          className="z-10 flex items-center justify-center overflow-hidden"
          style={rectStyle(look.titleRect)}
        >
          <div
            className="max-w-full overflow-hidden text-ellipsis whitespace-nowrap text-center uppercase"
            style={{
              filter: dropShadow,
              letterSpacing: "0.1em",
              padding: "0 1rem",
              color: look.titleColor,
              fontFamily: cssFontFamily(look.titleFont),
              fontWeight: cssFontWeight(look.titleWeight),
              textShadow,
            }}
          >
            {look.title}
          </div>
        </div>
      )}
      {look.subtitleMode ? (
        <div
          data-testid="preview-content"
          className="flex items-end justify-center overflow-hidden"
          style={{ ...rectStyle(look.contentRect), padding: "2%", fontSize: `${look.subtitleSize}px` }}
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
            dangerouslySetInnerHTML={{ __html: look.content }}
          />
        </div>
      ) : (
        <div
          ref={contentFit.ref}
          data-testid="preview-content"
          className="flex items-center justify-center overflow-hidden"
          style={{ ...rectStyle(look.contentRect), padding: "2%" }}
        >
          <div
            className={look.isBible ? "inline-block text-center italic" : "inline-block text-left uppercase"}
            style={
              {
                filter: dropShadow,
                textWrap: "balance",
                lineHeight: 1.375,
                letterSpacing: "0.025em",
                textShadow,
                color: look.lyricsColor,
                fontFamily: cssFontFamily(look.lyricsFont),
                fontWeight: cssFontWeight(look.lyricsWeight, look.isBible ? 500 : 700),
              } as CSSProperties
            }
            dangerouslySetInnerHTML={{ __html: look.content }}
          />
        </div>
      )}
    </>
  );
}
