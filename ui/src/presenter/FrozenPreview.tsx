import { convertFileSrc } from "@/shell";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { PreviewBox, PreviewSlide } from "@/projection/PreviewStage";
import { lookFor, slideManner } from "@/projection/slide";
import { useActiveAreas } from "@/projection/useActiveAreas";
import type { FrozenContent } from "@/projection/useProjectionStore";

type FrozenSlideContent = Extract<FrozenContent, { type: "slide" }>;

export interface FrozenPreviewProps {
  frozenContent: FrozenContent;
  aspectRatio: string;
  monitorWidth: number;
  monitorHeight: number;
}

/** What the frozen projection screen still shows: the snapshot, in today's fonts and sizes. */
export function FrozenPreview({ frozenContent, aspectRatio, ...stage }: FrozenPreviewProps) {
  if (frozenContent.type === "image") {
    return (
      <div
        data-testid="frozen-preview"
        className="relative w-full overflow-hidden rounded-xl border-2 border-info bg-black"
        style={{ aspectRatio }}
      >
        <img src={convertFileSrc(frozenContent.imagePath)} alt="Congelado" className="absolute inset-0 h-full w-full" />
      </div>
    );
  }
  return <FrozenSlide slide={frozenContent} aspectRatio={aspectRatio} {...stage} />;
}

/** The frozen slide, its text and colours as sent, drawn in today's fonts and sizes. */
function FrozenSlide({
  slide: f,
  aspectRatio,
  monitorWidth,
  monitorHeight,
}: Omit<FrozenPreviewProps, "frozenContent"> & { slide: FrozenSlideContent }) {
  const manner = slideManner(f.itemType, f.projectionMode, f.title !== "");
  const { activeTitleArea, activeContentArea } = useActiveAreas(manner.isBible, manner.titleShown);
  const look = lookFor(f.itemType, useAppearanceStore());
  return (
    <PreviewBox
      testId="frozen-preview"
      aspectRatio={aspectRatio}
      monitorWidth={monitorWidth}
      monitorHeight={monitorHeight}
      stageColor={manner.subtitleMode ? "#00ff00" : undefined}
      className="border-info bg-black"
    >
      <PreviewSlide
        look={{ ...look, titleColor: f.titleColor, lyricsColor: f.lyricsColor }}
        title={f.title}
        content={f.content}
        background={f.background}
        {...manner}
        titleRect={activeTitleArea}
        contentRect={activeContentArea}
        subtitleSize={f.subtitleFontSize ?? 66}
        monitorWidth={monitorWidth}
        titleFitKey={f.itemType}
      />
    </PreviewBox>
  );
}
