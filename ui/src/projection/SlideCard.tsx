import { memo, useEffect, useRef, type MutableRefObject } from "react";
import { Play } from "lucide-react";
import { scrollMotion } from "@/frame/motion";
import type { Tab } from "@/frame/useUiStore";
import { useSingleOrDoubleClick } from "@/frame/widgets/useSingleOrDoubleClick";
import { highlightSearchHtml } from "./slideFormatting";

export interface SlideCardProps {
  index: number;
  isActive: boolean;
  isProjecting: boolean;
  slideHTML: string;
  searchQuery: string;
  activeTab: Tab;
  navFocusIntentRef: MutableRefObject<boolean>;
  onSelect: (index: number) => void;
  onAddToPlaylist?: (index: number) => void;
}

/** One slide of the presenter's grid. */
export const SlideCard = memo(function SlideCard({
  index,
  isActive,
  isProjecting,
  slideHTML,
  searchQuery,
  activeTab,
  navFocusIntentRef,
  onSelect,
  onAddToPlaylist,
}: SlideCardProps) {
  const ref = useRef<HTMLDivElement>(null);
  const clicks = useSingleOrDoubleClick({
    onSingleClick: () => onSelect(index),
    onDoubleClick: () => onAddToPlaylist?.(index),
  });

  useEffect(() => {
    const el = ref.current;
    if (!isActive || !el) return;
    el.scrollIntoView?.({ behavior: scrollMotion(), block: "nearest" });
    // Previous and next keep the keyboard on the card they moved to.
    if (navFocusIntentRef.current) {
      el.focus({ preventScroll: true });
      navFocusIntentRef.current = false;
    }
  }, [isActive, navFocusIntentRef]);

  const look = isActive
    ? isProjecting
      ? "border-success bg-success/10 shadow-lg shadow-success/20"
      : "border-primary bg-primary/10"
    : "border-border bg-card hover:border-muted-foreground/40";

  return (
    <div
      ref={ref}
      role="button"
      tabIndex={0}
      aria-pressed={isActive}
      data-testid="slide-card"
      onClick={onAddToPlaylist ? clicks.onClick : () => onSelect(index)}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          onSelect(index);
        }
      }}
      className={`group relative cursor-pointer rounded-xl border-2 p-4 text-left outline-none transition-colors focus-visible:ring-2 focus-visible:ring-primary ${look}`}
    >
      <div
        className="whitespace-pre-line text-sm leading-relaxed text-foreground"
        dangerouslySetInnerHTML={{ __html: highlightSearchHtml(slideHTML, searchQuery) }}
      />
      <div className="mt-2 text-xs font-semibold text-muted-foreground">
        {`${activeTab === "bible" ? "Versículo" : "Estrofe"} ${index + 1}`}
      </div>
      <span
        aria-hidden="true"
        className={`absolute right-2 top-2 rounded-full bg-primary p-1 text-primary-foreground ${
          isActive ? "opacity-100" : "opacity-0 group-hover:opacity-100"
        }`}
      >
        <Play className="size-3" />
      </span>
    </div>
  );
});
