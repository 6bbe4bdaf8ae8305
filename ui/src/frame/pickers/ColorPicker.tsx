import type { ReactNode } from "react";

/** The preset colours, reported exactly as written. */
export const colorSwatches = [
  "#FFFFFF",
  "#000000",
  "#FFD700",
  "#F97316",
  "#EF4444",
  "#EC4899",
  "#A855F7",
  "#6366F1",
  "#3B82F6",
  "#06B6D4",
  "#22C55E",
  "#9CA3AF",
] as const;

export interface ColorPickerProps {
  value: string;
  onChange: (color: string) => void;
  /** Id of the native colour field, for a label to point to. */
  id?: string;
  /** Shown to the right of the colour well. */
  trailing?: ReactNode;
}

/** The system colour chooser in a well, and the twelve swatches. Nothing is normalised. */
export function ColorPicker({ value, onChange, id, trailing }: ColorPickerProps) {
  const current = value.toLowerCase();
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center gap-3">
        <div className="relative size-14 shrink-0 overflow-hidden rounded-xl ring-4 ring-border">
          <input
            id={id}
            type="color"
            aria-label="Escolher cor personalizada"
            value={value}
            onChange={(e) => onChange(e.target.value)}
            className="absolute left-1/2 top-1/2 size-[150%] -translate-x-1/2 -translate-y-1/2 cursor-pointer border-0 p-0"
          />
        </div>
        {trailing}
      </div>
      <div className="flex flex-wrap gap-2">
        {colorSwatches.map((swatch) => {
          const selected = swatch.toLowerCase() === current;
          return (
            <button
              key={swatch}
              type="button"
              title={swatch}
              aria-label={`Selecionar cor ${swatch}`}
              aria-pressed={selected}
              onClick={() => onChange(swatch)}
              style={{ backgroundColor: swatch }}
              className={`size-9 rounded-lg ring-2 hover:scale-110 ${selected ? "scale-110 ring-primary" : "ring-border"}`}
            />
          );
        })}
      </div>
    </div>
  );
}
