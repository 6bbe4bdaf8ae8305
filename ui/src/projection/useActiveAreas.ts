import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { areasFor } from "./slide";

/** The title and content rectangles of the appearance settings, by the projection page's rules. */
export function useActiveAreas(isBible: boolean, titleShown: boolean) {
  const titleArea = useAppearanceStore((s) => s.titleArea);
  const contentArea = useAppearanceStore((s) => s.contentArea);
  const lyricsArea = useAppearanceStore((s) => s.lyricsArea);
  const bibleTitleArea = useAppearanceStore((s) => s.bibleTitleArea);
  const bibleContentArea = useAppearanceStore((s) => s.bibleContentArea);
  const areas = { titleArea, contentArea, lyricsArea, bibleTitleArea, bibleContentArea };
  const { title, content } = areasFor(isBible ? "bible" : "song", titleShown, areas);
  return { activeTitleArea: title, activeContentArea: content };
}
