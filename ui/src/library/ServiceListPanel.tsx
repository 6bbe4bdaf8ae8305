import { useState, type DragEvent, type KeyboardEvent, type ReactNode } from "react";
import {
  BookOpen,
  ChevronDown,
  ChevronRight,
  ChevronUp,
  Download,
  GripVertical,
  ListMusic,
  Loader2,
  Plus,
  Trash2,
  X,
} from "lucide-react";
import { Button } from "@/frame/widgets/Button";
import { useSongsStore } from "./useSongsStore";
import { useBibleStore } from "./useBibleStore";
import { useScrollIntoView } from "./useScrollIntoView";
import type { BibleItem, Song } from "./types";

type Entry = Song | BibleItem;

export interface ServiceListPanelProps {
  activeTab: "songs" | "bible";
  isCollapsed: boolean;
  onToggleCollapse: () => void;
  onSelectBibleVerse: (book: string, chapter: number, verse: number) => void;
}

/** "1 João 3:16" gives book "1 João", chapter 3, verse 16; null for anything else. */
export function parseVerseTitle(title: string): { book: string; chapter: number; verse: number } | null {
  const m = /^(.+)\s(\d+):(\d+)$/.exec(title);
  if (!m) return null;
  return { book: m[1], chapter: parseInt(m[2], 10), verse: parseInt(m[3], 10) };
}

function entryLabel(entry: Entry): string {
  const number = "number" in entry ? entry.number : null;
  return typeof number === "number" && number !== 0 ? `${number} - ${entry.title}` : entry.title;
}

function onActivateKey(action: () => void) {
  return (e: KeyboardEvent<HTMLElement>) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    e.stopPropagation();
    action();
  };
}

interface RowProps {
  entry: Entry;
  index: number;
  count: number;
  isSelected: boolean;
  isDragged: boolean;
  isDropTarget: boolean;
  onSelect: () => void;
  onMove: (from: number, to: number) => void;
  onRemove: (index: number) => void;
  onDragStart: (index: number, e: DragEvent<HTMLDivElement>) => void;
  onDragOver: (index: number, e: DragEvent<HTMLDivElement>) => void;
  onDragEnd: () => void;
}

function RowButton({
  label,
  disabled,
  onPress,
  children,
}: {
  label: string;
  disabled?: boolean;
  onPress: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={(e) => {
        e.stopPropagation();
        onPress();
      }}
      onKeyDown={(e) => {
        // The row must not take the key as its own.
        if (e.key === "Enter" || e.key === " ") e.stopPropagation();
      }}
      className="rounded p-1 opacity-60 hover:bg-sidebar-accent hover:opacity-100 disabled:pointer-events-none disabled:opacity-20"
    >
      {children}
    </button>
  );
}

function ServiceRow({
  entry,
  index,
  count,
  isSelected,
  isDragged,
  isDropTarget,
  onSelect,
  onMove,
  onRemove,
  onDragStart,
  onDragOver,
  onDragEnd,
}: RowProps) {
  const ref = useScrollIntoView<HTMLDivElement>(isSelected);
  const title = entry.title;
  let look = "hover:bg-sidebar-accent/60";
  if (isDragged) look = "scale-95 opacity-40";
  else if (isDropTarget) look = "scale-[1.02] bg-primary/20 ring-1 ring-primary";
  else if (isSelected) look = "bg-primary/15";
  return (
    <div
      ref={ref}
      role="button"
      tabIndex={0}
      aria-roledescription="item reordenável"
      aria-current={isSelected ? "true" : undefined}
      draggable
      onDragStart={(e) => onDragStart(index, e)}
      onDragOver={(e) => onDragOver(index, e)}
      onDragEnd={onDragEnd}
      onClick={onSelect}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget) onActivateKey(onSelect)(e);
      }}
      className={
        "service-row group flex cursor-pointer items-center gap-1.5 rounded-lg px-2 py-1.5 outline-none transition-transform focus-visible:ring-2 focus-visible:ring-ring " +
        look
      }
    >
      <GripVertical aria-hidden="true" className="size-3.5 shrink-0 cursor-grab opacity-40" />
      <span className="service-position w-6 shrink-0 text-right text-[11px] tabular-nums opacity-50">{index + 1}.</span>
      <span
        className={"service-label min-w-0 flex-1 truncate text-sm" + (isSelected ? " font-semibold text-primary" : "")}
      >
        {entryLabel(entry)}
      </span>
      <RowButton label={`Mover ${title} para cima`} disabled={index === 0} onPress={() => onMove(index, index - 1)}>
        <ChevronUp aria-hidden="true" className="size-3.5" />
      </RowButton>
      <RowButton
        label={`Mover ${title} para baixo`}
        disabled={index === count - 1}
        onPress={() => onMove(index, index + 1)}
      >
        <ChevronDown aria-hidden="true" className="size-3.5" />
      </RowButton>
      <RowButton label={`Remover ${title} do culto`} onPress={() => onRemove(index)}>
        <Trash2 aria-hidden="true" className="size-3.5" />
      </RowButton>
    </div>
  );
}

/** The service list of the open tab: songs ("Louvores do Culto") or Bible passages. */
export function ServiceListPanel({
  activeTab,
  isCollapsed,
  onToggleCollapse,
  onSelectBibleVerse,
}: ServiceListPanelProps) {
  const playlist = useSongsStore((s) => s.playlist);
  const selectedSong = useSongsStore((s) => s.selectedSong);
  const biblePlaylist = useBibleStore((s) => s.biblePlaylist);
  const selectedBibleSong = useBibleStore((s) => s.selectedBibleSong);
  const songs = useSongsStore.getState();
  const bible = useBibleStore.getState();
  const isSongs = activeTab === "songs";
  const list: readonly Entry[] = isSongs ? playlist : biblePlaylist;

  const [dragIndex, setDragIndex] = useState<number | null>(null);
  const [dropIndex, setDropIndex] = useState<number | null>(null);
  const [setlistId, setSetlistId] = useState("");
  const [importing, setImporting] = useState(false);
  const [importError, setImportError] = useState("");
  const [notFound, setNotFound] = useState<string[]>([]);

  const move = isSongs ? songs.moveSongInPlaylist : bible.moveSongInBiblePlaylist;
  const remove = isSongs ? songs.removeFromPlaylist : bible.removeFromBiblePlaylist;

  const select = (entry: Entry) => {
    if (isSongs) {
      songs.setSelectedSong(entry as Song);
      songs.setActiveSlideIndex(0);
      return;
    }
    const verse = parseVerseTitle(entry.title);
    if (verse && onSelectBibleVerse) {
      onSelectBibleVerse(verse.book, verse.chapter, verse.verse);
      return;
    }
    bible.setSelectedBibleSong(entry as BibleItem);
    bible.setActiveBibleSlideIndex(0);
  };

  const isSelected = (entry: Entry) =>
    isSongs ? selectedSong != null && (entry as Song).id === selectedSong.id : entry === selectedBibleSong;

  const onDragStart = (index: number, e: DragEvent<HTMLDivElement>) => {
    setDragIndex(index);
    e.dataTransfer.effectAllowed = "move";
    e.dataTransfer.setData("text/plain", String(index));
  };
  const onDragOver = (index: number, e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    setDropIndex(index);
  };
  const onDragEnd = () => {
    if (dragIndex !== null && dropIndex !== null && dragIndex !== dropIndex) move(dragIndex, dropIndex);
    setDragIndex(null);
    setDropIndex(null);
  };

  const runImport = async () => {
    setImporting(true);
    setImportError("");
    setNotFound([]);
    try {
      const result = await songs.importSetlist(setlistId.trim());
      if (result.notFoundTitles.length > 0) setNotFound(result.notFoundTitles);
      setSetlistId("");
    } catch {
      setImportError("Erro ao importar lista. Verifique o ID.");
    } finally {
      setImporting(false);
    }
  };

  const HeaderIcon = isSongs ? ListMusic : BookOpen;
  const Chevron = isCollapsed ? ChevronRight : ChevronDown;

  return (
    <section
      className={
        "service-list flex shrink-0 flex-col border-t border-sidebar-accent" + (isCollapsed ? "" : " max-h-[45%]")
      }
    >
      <div
        role="button"
        tabIndex={0}
        title={isCollapsed ? "Expandir" : "Recolher"}
        aria-expanded={!isCollapsed}
        onClick={onToggleCollapse}
        onKeyDown={onActivateKey(onToggleCollapse)}
        className="flex shrink-0 cursor-pointer select-none items-center gap-2 px-4 py-2.5 outline-none hover:bg-sidebar-accent/40 focus-visible:ring-2 focus-visible:ring-ring"
      >
        <HeaderIcon aria-hidden="true" className="size-4 text-primary" />
        <span className="text-sm font-bold">{isSongs ? "Louvores do Culto" : "Textos Bíblicos"}</span>
        <span className="service-count rounded-full bg-primary/15 px-1.5 text-[10px] font-semibold tabular-nums text-primary">
          {list.length}
        </span>
        <Chevron aria-hidden="true" className="ml-auto size-4 opacity-60" />
      </div>
      {!isCollapsed && (
        <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
          {notFound.length > 0 && (
            <div className="mb-2 rounded-lg border border-warning/40 bg-warning/10 p-2 text-xs">
              <div className="flex items-center justify-between gap-2">
                <strong>Louvores não encontrados:</strong>
                <button
                  type="button"
                  aria-label="Fechar aviso"
                  title="Fechar aviso"
                  onClick={() => setNotFound([])}
                  className="rounded p-0.5 opacity-60 hover:opacity-100"
                >
                  <X aria-hidden="true" className="size-3.5" />
                </button>
              </div>
              <ul>
                {notFound.map((title, i) => (
                  <li key={i} className="truncate">
                    {title}
                  </li>
                ))}
              </ul>
            </div>
          )}
          {list.length === 0 ? (
            isSongs ? (
              <div className="flex flex-col gap-2 px-2 py-2">
                <h3 className="text-xs font-bold">Importar Lista</h3>
                <p className="text-[11px] opacity-60">Informe o ID da lista ou selecione os louvores acima</p>
                <div className="flex gap-2">
                  <input
                    type="text"
                    aria-label="ID da lista"
                    placeholder="ID da lista"
                    value={setlistId}
                    onChange={(e) => {
                      setSetlistId(e.target.value);
                      setImportError("");
                    }}
                    className="min-w-0 flex-1 rounded-lg border border-sidebar-accent bg-background/40 px-2 py-1.5 text-sm outline-none focus:border-primary"
                  />
                  <Button
                    size="sm"
                    variant="primary"
                    disabled={setlistId.trim() === "" || importing}
                    aria-busy={importing}
                    // A failed import shows under the field.
                    onClick={() => void runImport()}
                    icon={
                      importing ? (
                        <Loader2 aria-hidden="true" className="size-3.5 animate-spin" />
                      ) : (
                        <Download aria-hidden="true" className="size-3.5" />
                      )
                    }
                  >
                    {importing ? "Importando..." : "Importar"}
                  </Button>
                </div>
                {importError !== "" && (
                  <p role="alert" className="text-xs text-destructive">
                    {importError}
                  </p>
                )}
              </div>
            ) : (
              <p className="px-2 py-3 text-center text-xs opacity-60">
                Duplo-clique ou clique no <Plus aria-hidden="true" className="inline size-3" /> para adicionar
                versículos.
              </p>
            )
          ) : (
            list.map((entry, index) => (
              <ServiceRow
                key={index}
                entry={entry}
                index={index}
                count={list.length}
                isSelected={isSelected(entry)}
                isDragged={dragIndex === index}
                isDropTarget={dragIndex !== null && dragIndex !== index && dropIndex === index}
                onSelect={() => select(entry)}
                onMove={move}
                onRemove={remove}
                onDragStart={onDragStart}
                onDragOver={onDragOver}
                onDragEnd={onDragEnd}
              />
            ))
          )}
        </div>
      )}
    </section>
  );
}
