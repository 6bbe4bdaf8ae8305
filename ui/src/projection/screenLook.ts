// What the projection page and the settings preview draw alike: where a background picture is
// read from, and where the clock's time sits on the screen.
import type { CSSProperties } from "react";
import { convertFileSrc } from "@/shell";

/** The address a background setting is drawn from: bundled pictures as they are, others from disk. */
export function backgroundAddress(background: string | null | undefined): string | null {
  if (!background) return null;
  if (background.startsWith("/backgrounds/")) return background;
  return convertFileSrc(background);
}

// Padding percentages follow the width of the box they place in.
const clockPlacements: Record<string, CSSProperties> = {
  center: { alignItems: "center", justifyContent: "center" },
  top: { alignItems: "flex-start", justifyContent: "center", paddingTop: "8%" },
  bottom: { alignItems: "flex-end", justifyContent: "center", paddingBottom: "8%" },
  "top-left": { alignItems: "flex-start", justifyContent: "flex-start", paddingTop: "8%", paddingLeft: "5%" },
  "top-right": { alignItems: "flex-start", justifyContent: "flex-end", paddingTop: "8%", paddingRight: "5%" },
  "bottom-left": { alignItems: "flex-end", justifyContent: "flex-start", paddingBottom: "8%", paddingLeft: "5%" },
  "bottom-right": { alignItems: "flex-end", justifyContent: "flex-end", paddingBottom: "8%", paddingRight: "5%" },
};

/** Where the clock's time sits for a position setting; one not known is the centre. */
export function clockPlacement(position: string | null | undefined): CSSProperties {
  return position && Object.prototype.hasOwnProperty.call(clockPlacements, position)
    ? clockPlacements[position]
    : clockPlacements.center;
}
