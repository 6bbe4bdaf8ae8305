// A slide on its way to the projection page.
import type { AreaRect } from "@/frame/settings";

/** One slide as it is sent with `project_slide`; the key order matters for the comparison. */
export interface SlidePayload {
  content: string;
  background: string;
  itemType: "song" | "bible";
  title: string;
  titleColor: string;
  lyricsColor: string;
  titleFont: string;
  titleSize: number;
  titleWeight: string;
  lyricsFont: string;
  lyricsWeight: string;
  lyricsSize: number;
  projectionMode: string;
  titleArea: AreaRect;
  contentArea: AreaRect;
  lyricsArea: AreaRect;
  bibleTitleArea: AreaRect;
  bibleContentArea: AreaRect;
}
