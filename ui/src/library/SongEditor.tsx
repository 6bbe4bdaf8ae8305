import { useCallback } from "react";
import { Music, PencilLine, Plus, X } from "lucide-react";
import { Button } from "@/frame/widgets/Button";
import type { SongEditorState } from "./useSongEditor";
import { useSongsStore } from "./useSongsStore";
import { useDebouncedCall } from "./useDebouncedCall";
import { useEndlessList, VirtualRows } from "./useEndlessList";
import { CategoryChips, SearchBox } from "./SongSearchControls";
import { editableCollections, formatSongTitle, isColetaneaCollection } from "./songEditorHelpers";
import type { Song } from "./types";

export interface SongEditorProps {
  editor: SongEditorState;
}

const lyricsPlaceholder = [
  "Cole a letra aqui...",
  "",
  "Separe estrofes com uma linha em branco.",
  "Cada bloco separado será uma cena na projeção.",
].join("\n");

function EditorSongList({ editor }: SongEditorProps) {
  const results = useSongsStore((s) => s.editorSearchResults);
  const total = useSongsStore((s) => s.editorSearchTotalCount);
  const hasMore = useSongsStore((s) => s.editorSearchHasMore);
  const isLoadingMore = useSongsStore((s) => s.editorIsLoadingMore);
  const loadMoreEditorSongs = useSongsStore((s) => s.loadMoreEditorSongs);
  const { searchEditQuery, selectedEditCategory, editingSongId, selectSongForEditing } = editor;

  useDebouncedCall(
    // The store reports a failed search and drops an answer that came too late.
    () => void useSongsStore.getState().searchEditorSongs(searchEditQuery, selectedEditCategory),
    [searchEditQuery, selectedEditCategory],
  );

  // The store reports a failed page.
  const loadMore = useCallback(() => void loadMoreEditorSongs(), [loadMoreEditorSongs]);
  const count = results.length + (hasMore ? 1 : 0);
  const list = useEndlessList({
    count,
    estimateSize: 60,
    lastSongIndex: results.length - 1,
    hasMore,
    isLoadingMore,
    loadMore,
    gap: 4,
  });

  const renderSong = (song: Song) => {
    const theme = song.themeName && song.themeName !== "-" ? song.themeName : null;
    const current = song.id === editingSongId;
    return (
      <button
        type="button"
        onClick={() => selectSongForEditing(song)}
        aria-current={current ? "true" : undefined}
        className={
          "editor-song w-full rounded-lg px-3 py-2 text-left " +
          (current ? "bg-primary/15 text-primary" : "hover:bg-sidebar-accent/60")
        }
      >
        <span className="block truncate text-sm font-medium">{formatSongTitle(song.number, song.title)}</span>
        <span className="block truncate text-[10px] opacity-50">
          {song.collection}
          {theme && ` · ${theme}`}
        </span>
      </button>
    );
  };

  return (
    <aside className="flex w-[300px] shrink-0 flex-col border-r border-sidebar-accent bg-sidebar text-sidebar-foreground">
      <header className="flex shrink-0 items-center gap-2 px-4 pb-2 pt-4">
        <PencilLine aria-hidden="true" className="size-4 text-primary" />
        <h2 className="text-base font-bold">Editar Louvor</h2>
        <span className="ml-auto rounded-full bg-primary/15 px-2 py-0.5 text-[10px] font-semibold text-primary">
          {total} resultado(s)
        </span>
      </header>
      <div className="flex shrink-0 flex-col gap-2 px-3 pb-2">
        <SearchBox
          value={searchEditQuery}
          onChange={editor.setSearchEditQuery}
          label="Buscar louvor para editar"
          placeholder="Buscar para editar..."
          autoComplete="off"
          autoCorrect="off"
          spellCheck={false}
        />
        <CategoryChips value={selectedEditCategory} onChange={editor.setSelectedEditCategory} />
      </div>
      <div ref={list.scrollRef} className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
        {results.length === 0 ? (
          <p className="px-3 py-6 text-center text-sm opacity-60">Nenhum louvor encontrado</p>
        ) : (
          <VirtualRows
            list={list}
            render={(index) =>
              index < results.length ? (
                renderSong(results[index])
              ) : (
                <p className="py-3 text-center text-xs opacity-60">Carregando...</p>
              )
            }
          />
        )}
      </div>
      {editor.editingSongTitle !== null && (
        <footer className="shrink-0 border-t border-sidebar-accent p-3">
          <Button
            size="sm"
            variant="soft"
            onClick={editor.resetForm}
            icon={<Plus aria-hidden="true" className="size-4" />}
            className="w-full"
          >
            Novo Louvor
          </Button>
        </footer>
      )}
    </aside>
  );
}

/** The editor tab: the search-to-edit list and the song form. */
export function SongEditor({ editor }: SongEditorProps) {
  const editing = editor.editingSongTitle !== null;
  const hideChooser = editing && isColetaneaCollection(editor.editorCollection);
  const canSave = editor.editorTitle.trim() !== "" && editor.editorContent.trim() !== "";

  return (
    <div className="flex min-h-0 flex-1">
      <EditorSongList editor={editor} />
      <section className="min-w-0 flex-1 overflow-y-auto p-6">
        <div className="mx-auto flex max-w-3xl flex-col gap-5">
          <div className="flex items-start gap-3">
            <Music aria-hidden="true" className="mt-1 size-5 text-primary" />
            <div className="min-w-0 flex-1">
              <h1 className="text-xl font-bold">{editing ? "Editar Louvor" : "Adicionar Louvor"}</h1>
              <p className="text-sm opacity-60">
                {editing ? `Editando: ${editor.editingSongTitle}` : "Adicione um novo louvor à sua biblioteca."}
              </p>
            </div>
            {editing && (
              <button
                type="button"
                aria-label="Fechar editor"
                onClick={editor.resetForm}
                className="rounded-lg p-2 opacity-60 hover:bg-muted hover:opacity-100"
              >
                <X aria-hidden="true" className="size-4" />
              </button>
            )}
          </div>

          <div className="flex flex-wrap gap-4">
            <div className={hideChooser ? "w-full" : "min-w-64 flex-1"}>
              <label htmlFor="song-editor-title" className="mb-1 block text-xs font-semibold">
                Título
              </label>
              <input
                id="song-editor-title"
                type="text"
                value={editor.editorTitle}
                onChange={(e) => editor.setEditorTitle(e.target.value)}
                placeholder="Ex: 123 - O Sangue de Jesus Tem Poder"
                className="w-full rounded-lg border border-border bg-background px-3 py-2 text-sm uppercase outline-none focus:border-primary"
              />
              {editor.editingThemeName && <p className="mt-1 text-[11px] opacity-60">{editor.editingThemeName}</p>}
            </div>
            {!hideChooser && (
              <div>
                <span id="song-editor-collection" className="mb-1 block text-xs font-semibold">
                  Coleção
                </span>
                <div role="group" aria-labelledby="song-editor-collection" className="flex gap-1.5">
                  {editableCollections.map((name) => (
                    <button
                      key={name}
                      type="button"
                      aria-pressed={editor.editorCollection === name}
                      onClick={() => editor.setEditorCollection(name)}
                      className={
                        "rounded-lg px-3 py-2 text-sm font-semibold " +
                        (editor.editorCollection === name
                          ? "bg-primary text-primary-foreground"
                          : "bg-muted hover:bg-muted/70")
                      }
                    >
                      {name}
                    </button>
                  ))}
                </div>
              </div>
            )}
          </div>

          <div>
            <label htmlFor="song-editor-lyrics" className="mb-1 block text-xs font-semibold">
              Letra do Louvor
            </label>
            <textarea
              id="song-editor-lyrics"
              value={editor.editorContent}
              onChange={(e) => editor.setEditorContent(e.target.value)}
              placeholder={lyricsPlaceholder}
              className="min-h-[400px] w-full resize-none rounded-lg border border-border bg-background px-3 py-2 font-mono text-sm uppercase outline-none focus:border-primary"
            />
          </div>

          <div className="flex justify-end gap-2">
            {editing && (
              <Button size="sm" variant="ghost" onClick={editor.resetForm}>
                Cancelar
              </Button>
            )}
            <Button
              size="sm"
              variant="primary"
              disabled={!canSave}
              // A failed save shows in the editor.
              onClick={() => void editor.handleSave()}
            >
              {editing ? "Salvar Alterações" : "Adicionar Louvor"}
            </Button>
          </div>
          {editor.saveError !== "" && (
            <p role="alert" className="text-right text-sm text-destructive">
              {editor.saveError}
            </p>
          )}
        </div>
      </section>
    </div>
  );
}
