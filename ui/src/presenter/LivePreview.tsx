import { useEffect } from "react";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { lookFor, lookKindOf, slideManner } from "@/projection/slide";
import { slideBackground } from "@/projection/slideFormatting";
import { boundSlideTitle } from "@/projection/slideLength";
import { PreviewBox, PreviewSlide } from "@/projection/PreviewStage";
import { useActiveAreas } from "@/projection/useActiveAreas";
import type { PresentedItem } from "./useProjection";
import { useSubtitleFontSize } from "@/projection/useSubtitleFontSize";

export interface LivePreviewProps {
  selectedSong: PresentedItem | null;
  activeSlideIndex: number;
  slides: string[];
  isProjecting: boolean;
  isFrozen: boolean;
  projectionMode: string;
  songBackground: string;
  songBodyBackground: string;
  bibleBackground: string;
  aspectRatio: string;
  monitorWidth: number;
  monitorHeight: number;
}

const noSlides: string[] = [];

/** What the projection screen shows for the current slide, scaled into the panel. */
export function LivePreview(p: LivePreviewProps) {
  const item = p.selectedSong;
  const kind = lookKindOf(item);
  const valid = p.activeSlideIndex >= 0 && p.activeSlideIndex < p.slides.length;
  const manner = slideManner(kind, p.projectionMode, valid && (kind === "bible" || p.activeSlideIndex === 0));
  const { subtitleMode } = manner;
  const { activeTitleArea, activeContentArea } = useActiveAreas(manner.isBible, manner.titleShown);
  const look = lookFor(kind, useAppearanceStore());
  const setSubtitleFontSize = useAppearanceStore((s) => s.setSubtitleFontSize);
  const subtitleSize = useSubtitleFontSize(
    subtitleMode ? p.slides : noSlides,
    (p.monitorWidth * activeContentArea.width) / 100,
    (p.monitorHeight * activeContentArea.height) / 100,
    look.lyricsFont,
    look.lyricsWeight,
  );
  // The size every subtitle slide fits at is the one the controller sends.
  useEffect(() => {
    if (subtitleMode) setSubtitleFontSize(subtitleSize);
  }, [subtitleMode, subtitleSize, setSubtitleFontSize]);

  const live = p.isProjecting || p.isFrozen;
  return (
    <PreviewBox
      testId="live-preview"
      aspectRatio={p.aspectRatio}
      monitorWidth={p.monitorWidth}
      monitorHeight={p.monitorHeight}
      className={live ? "border-success shadow-lg shadow-success/20" : "border-border"}
      style={{ backgroundColor: subtitleMode ? "#00ff00" : "#000" }}
    >
      {valid && item ? (
        <PreviewSlide
          look={look}
          title={boundSlideTitle(item, p.activeSlideIndex)}
          content={p.slides[p.activeSlideIndex]}
          background={slideBackground(
            item,
            p.activeSlideIndex,
            p.songBackground,
            p.songBodyBackground,
            p.bibleBackground,
          )}
          {...manner}
          titleRect={activeTitleArea}
          contentRect={activeContentArea}
          subtitleSize={subtitleSize}
          monitorWidth={p.monitorWidth}
          titleFitKey={`${item.title}|${p.activeSlideIndex}`}
        />
      ) : (
        <div className="absolute inset-0 flex items-center justify-center">
          <span className="font-medium text-white/30" style={{ fontSize: "40px" }}>
            Tela Preta
          </span>
        </div>
      )}
    </PreviewBox>
  );
}
