import { useCallback, useEffect, useMemo } from "react";
import { Sparkles } from "lucide-react";
import { allCategories, type Song } from "./types";
import { newSongWindowMs, useSongsStore } from "./useSongsStore";
import { useDebouncedCall } from "./useDebouncedCall";
import { useEndlessList, VirtualRows } from "./useEndlessList";
import { CategoryChips, SearchBox } from "./SongSearchControls";
import { SongRow } from "./SongRow";

type ListItem =
  | { kind: "header"; count: number }
  | { kind: "song"; song: Song; position: number; isNew: boolean }
  | { kind: "divider" }
  | { kind: "loader" };

/** True for a song added to the library less than 48 h before `now`. */
export function isNewSong(song: Song, now: number): boolean {
  if (!song.addedAt) return false;
  const at = Date.parse(song.addedAt);
  return !Number.isNaN(at) && now - at < newSongWindowMs;
}

/**
 * The list's items: the "Novo" group (header, rows, divider) first when grouping applies,
 * then the other songs, then the loader while more pages exist.
 */
export function buildListItems(songs: Song[], grouped: boolean, hasMore: boolean, now: number): ListItem[] {
  const fresh: Song[] = [];
  const regular: Song[] = [];
  for (const song of songs) (grouped && isNewSong(song, now) ? fresh : regular).push(song);
  const items: ListItem[] = [];
  if (fresh.length > 0) {
    items.push({ kind: "header", count: fresh.length });
    fresh.forEach((song, i) => items.push({ kind: "song", song, position: i, isNew: true }));
    items.push({ kind: "divider" });
  }
  regular.forEach((song, i) => items.push({ kind: "song", song, position: fresh.length + i, isNew: false }));
  if (hasMore) items.push({ kind: "loader" });
  return items;
}

function countLine(loaded: number, total: number): string {
  if (total > loaded) return `Exibindo ${loaded} de ${total} louvores`;
  return total === 1 ? `${total} louvor` : `${total} louvores`;
}

/** The songs tab's library: search, category chips and the endlessly scrolling list. */
export function SongList() {
  const searchResults = useSongsStore((s) => s.searchResults);
  const searchTotalCount = useSongsStore((s) => s.searchTotalCount);
  const searchHasMore = useSongsStore((s) => s.searchHasMore);
  const isLoadingMore = useSongsStore((s) => s.isLoadingMore);
  const searchQuery = useSongsStore((s) => s.searchQuery);
  const appliedSearchQuery = useSongsStore((s) => s.appliedSearchQuery);
  const selectedCategory = useSongsStore((s) => s.selectedCategory);
  const selectedId = useSongsStore((s) => s.selectedSong?.id);
  const setSearchQuery = useSongsStore((s) => s.setSearchQuery);
  const setSelectedCategory = useSongsStore((s) => s.setSelectedCategory);
  const loadMoreSongs = useSongsStore((s) => s.loadMoreSongs);

  useDebouncedCall(() => {
    const s = useSongsStore.getState();
    // The store reports a failed search and drops an answer that came too late.
    void s.searchSongs(s.searchQuery, s.selectedCategory);
  }, [searchQuery, selectedCategory]);

  const grouped = searchQuery === "" && selectedCategory === allCategories;
  const items = useMemo(
    () => buildListItems(searchResults, grouped, searchHasMore, Date.now()),
    [searchResults, grouped, searchHasMore],
  );

  let lastSongIndex = items.length - 1;
  while (lastSongIndex >= 0 && items[lastSongIndex].kind !== "song") lastSongIndex--;
  // The store reports a failed page.
  const loadMore = useCallback(() => void loadMoreSongs(), [loadMoreSongs]);
  const list = useEndlessList({
    count: items.length,
    estimateSize: 52,
    lastSongIndex,
    hasMore: searchHasMore,
    isLoadingMore,
    loadMore,
  });

  const { scrollRef } = list;
  useEffect(() => {
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [appliedSearchQuery, selectedCategory, scrollRef]);

  const onSelect = useCallback((song: Song) => {
    const store = useSongsStore.getState();
    store.setSelectedSong(song);
    store.setActiveSlideIndex(0);
  }, []);
  const onAdd = useCallback((song: Song) => useSongsStore.getState().addToPlaylist(song), []);

  const renderItem = (item: ListItem) => {
    switch (item.kind) {
      case "header":
        return (
          <div className="song-group-header flex items-center gap-2 px-3 pb-1 pt-2 text-xs font-bold uppercase tracking-wide text-primary">
            <Sparkles aria-hidden="true" className="size-3.5" />
            <span>Novo</span>
            <span className="song-group-badge rounded-full bg-primary/20 px-1.5 text-[10px] tabular-nums">
              {item.count}
            </span>
          </div>
        );
      case "divider":
        return <hr className="mx-3 my-2 border-sidebar-accent" />;
      case "loader":
        return <p className="py-3 text-center text-xs opacity-60">Carregando…</p>;
      case "song":
        return (
          <SongRow
            song={item.song}
            position={item.position}
            isSelected={item.song.id === selectedId}
            appliedQuery={appliedSearchQuery}
            onSelect={onSelect}
            onAdd={onAdd}
            isNew={item.isNew}
          />
        );
    }
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex shrink-0 flex-col gap-2 px-3 pb-2 pt-3">
        <SearchBox value={searchQuery} onChange={setSearchQuery} label="Buscar louvor" placeholder="Buscar louvor..." />
        <CategoryChips value={selectedCategory} onChange={setSelectedCategory} />
        <p className="song-count text-[11px] opacity-60">{countLine(searchResults.length, searchTotalCount)}</p>
      </div>
      <div ref={scrollRef} className="song-list min-h-0 flex-1 overflow-y-auto px-1.5 pb-2">
        <VirtualRows list={list} render={(index) => renderItem(items[index])} />
        {searchResults.length === 0 && (
          <p className="px-3 py-6 text-center text-sm opacity-60">Nenhum louvor encontrado.</p>
        )}
      </div>
    </div>
  );
}
