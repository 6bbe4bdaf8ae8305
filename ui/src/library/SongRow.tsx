import { memo, useMemo, type KeyboardEvent } from "react";
import { Plus } from "lucide-react";
import { highlightSearchText } from "@/projection/slideFormatting";
import { useSingleOrDoubleClick } from "@/frame/widgets/useSingleOrDoubleClick";
import type { Song } from "./types";

export interface SongRowProps {
  song: Song;
  position: number;
  isSelected: boolean;
  appliedQuery: string;
  onSelect: (song: Song) => void;
  onAdd: (song: Song) => void;
  isNew: boolean;
}

export function songLabel(song: Pick<Song, "number" | "title">): string {
  return song.number != null ? `${song.number} - ${song.title}` : song.title;
}

/** One song of the library list: a click selects, a double click adds it to the service. */
export const SongRow = memo(function SongRow({
  song,
  position,
  isSelected,
  appliedQuery,
  onSelect,
  onAdd,
  isNew,
}: SongRowProps) {
  const label = songLabel(song);
  const html = useMemo(
    () => (appliedQuery.trim() !== "" ? highlightSearchText(label, appliedQuery) : null),
    [label, appliedQuery],
  );
  const { onClick } = useSingleOrDoubleClick({
    onSingleClick: () => onSelect(song),
    onDoubleClick: () => onAdd(song),
  });

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
    e.preventDefault();
    onSelect(song);
  };

  const theme = song.themeName && song.themeName !== "-" ? song.themeName : null;

  return (
    <div
      role="button"
      tabIndex={0}
      aria-current={isSelected ? "true" : undefined}
      onClick={onClick}
      onKeyDown={onKeyDown}
      data-song-id={song.id}
      className={
        "song-row group relative flex cursor-pointer items-center gap-2 rounded-lg px-3 py-2 outline-none focus-visible:ring-2 focus-visible:ring-ring " +
        (isSelected ? "bg-primary/15 text-primary" : "hover:bg-sidebar-accent/60")
      }
    >
      {isNew && <span aria-hidden="true" className="new-bar absolute inset-y-1 left-0 w-1 rounded-full bg-primary" />}
      <span className="song-position w-8 shrink-0 text-right text-[11px] tabular-nums opacity-50">{position + 1}.</span>
      <span className="min-w-0 flex-1">
        {html !== null ? (
          <span className="song-label block truncate text-sm font-medium" dangerouslySetInnerHTML={{ __html: html }} />
        ) : (
          <span className="song-label block truncate text-sm font-medium">{label}</span>
        )}
        {theme && <span className="block truncate text-[10px] opacity-50">{theme}</span>}
      </span>
      <button
        type="button"
        title="Adicionar ao Culto"
        aria-label="Adicionar ao Culto"
        onClick={(e) => {
          e.stopPropagation();
          onAdd(song);
        }}
        onKeyDown={(e) => e.stopPropagation()}
        className="shrink-0 rounded-md p-1 opacity-0 transition-opacity hover:bg-primary/20 focus:opacity-100 group-hover:opacity-100 group-focus-within:opacity-100"
      >
        <Plus aria-hidden="true" className="size-4" />
      </button>
    </div>
  );
});
