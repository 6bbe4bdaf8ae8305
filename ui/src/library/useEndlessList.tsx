import { useEffect, useRef, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";

export interface EndlessListOptions {
  count: number;
  estimateSize: number;
  /** Index of the last item that is a song; later items are trailers (divider, loader). */
  lastSongIndex: number;
  hasMore: boolean;
  isLoadingMore: boolean;
  loadMore: () => void;
  gap?: number;
}

/** A virtual list over its scroll area that asks for the next page as its end comes into reach. */
export function useEndlessList({
  count,
  estimateSize,
  lastSongIndex,
  hasMore,
  isLoadingMore,
  loadMore,
  gap,
}: EndlessListOptions) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => estimateSize,
    overscan: 5,
    gap,
    // Sized at first as the window: the first render already holds every row that will show,
    // instead of a second one once the scroll area has been measured.
    initialRect: { width: window.innerWidth, height: window.innerHeight },
  });
  const items = virtualizer.getVirtualItems();
  const lastRendered = items.length > 0 ? items[items.length - 1].index : -1;

  useEffect(() => {
    if (lastSongIndex >= 0 && lastRendered >= lastSongIndex && hasMore && !isLoadingMore) loadMore();
  }, [lastRendered, lastSongIndex, hasMore, isLoadingMore, loadMore]);

  return { scrollRef, virtualizer, items };
}

export interface VirtualRowsProps {
  list: ReturnType<typeof useEndlessList>;
  render: (index: number) => ReactNode;
}

/** The rendered items of an endless list, each placed and measured by the virtualiser. */
export function VirtualRows({ list: { virtualizer, items }, render }: VirtualRowsProps) {
  return (
    <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
      {items.map((v) => (
        <div
          key={v.key}
          data-index={v.index}
          ref={virtualizer.measureElement}
          className="absolute left-0 top-0 w-full"
          style={{ transform: `translateY(${v.start}px)` }}
        >
          {render(v.index)}
        </div>
      ))}
    </div>
  );
}
