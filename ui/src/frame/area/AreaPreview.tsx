import type { AreaRect } from "../settings";

export interface AreaPreviewProps {
  backgroundSrc: string;
  area: AreaRect;
  label: string;
  /** A ratio text such as "16 / 9". */
  aspectRatio?: string;
}

/** Read-only thumbnail of one area over its background. */
export function AreaPreview({ backgroundSrc, area, label, aspectRatio }: AreaPreviewProps) {
  return (
    <div
      data-testid="area-preview"
      className="relative w-full overflow-hidden rounded-lg border border-border bg-black"
      style={{ aspectRatio: aspectRatio || "16 / 9" }}
    >
      <img
        src={backgroundSrc}
        alt={`Pré-visualização: ${label}`}
        draggable={false}
        className="absolute inset-0 h-full w-full object-fill"
      />
      <div className="absolute inset-0 bg-black/30" />
      <div
        className="absolute border-2 border-dashed border-primary"
        style={{
          top: `${area.top}%`,
          left: `${area.left}%`,
          width: `${area.width}%`,
          height: `${area.height}%`,
        }}
      >
        <span className="absolute left-0.5 top-0.5 rounded bg-black/60 px-1 text-[9px] font-bold text-primary">
          {label}
        </span>
      </div>
    </div>
  );
}
