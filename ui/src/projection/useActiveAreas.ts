import { useAppearanceStore } from "@/frame/useAppearanceStore";

/** The title and content rectangles, by the projection page's rules. */
export function useActiveAreas(isBible: boolean, titleShown: boolean) {
  const titleArea = useAppearanceStore((s) => s.titleArea);
  const contentArea = useAppearanceStore((s) => s.contentArea);
  const lyricsArea = useAppearanceStore((s) => s.lyricsArea);
  const bibleTitleArea = useAppearanceStore((s) => s.bibleTitleArea);
  const bibleContentArea = useAppearanceStore((s) => s.bibleContentArea);
  return {
    activeTitleArea: isBible ? bibleTitleArea : titleArea,
    activeContentArea: isBible ? bibleContentArea : titleShown ? contentArea : lyricsArea,
  };
}
