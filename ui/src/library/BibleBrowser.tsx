import { memo, useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import { ArrowLeft, Loader2, Search, X } from "lucide-react";
import { bibleChapterItem, bibleVerseItem } from "@/library/bibleHandOver";
import { useSingleOrDoubleClick } from "@/frame/widgets/useSingleOrDoubleClick";
import { filterNumbers } from "./bibleFilters";
import { bibleVersions } from "./bibleTranslations";
import type { BibleBrowserState } from "./useBible";
import { useBibleStore } from "./useBibleStore";
import { useScrollIntoView } from "./useScrollIntoView";
import type { BibleBook, BibleItem } from "./types";

export interface BibleBrowserProps {
  bible: BibleBrowserState;
}

function SearchField({
  value,
  onChange,
  placeholder,
  label,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
  label: string;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <div className="relative shrink-0 px-3 pb-2">
      <Search
        aria-hidden="true"
        className="pointer-events-none absolute left-6 top-1/2 size-4 -translate-y-[calc(50%+0.25rem)] opacity-40"
      />
      <input
        ref={input}
        type="text"
        value={value}
        onChange={(e) => onChange(e.target.value)}
        placeholder={placeholder}
        aria-label={label}
        className="h-9 w-full rounded-lg border border-sidebar-accent bg-sidebar-accent/60 pl-9 pr-9 text-sm outline-none placeholder:opacity-40 focus:border-sidebar-primary"
      />
      {value !== "" && (
        <button
          type="button"
          aria-label="Limpar busca"
          title="Limpar busca"
          onClick={() => {
            onChange("");
            input.current?.focus();
          }}
          className="absolute right-4 top-1/2 flex size-7 -translate-y-[calc(50%+0.25rem)] items-center justify-center rounded-md opacity-60 hover:bg-sidebar-accent hover:opacity-100"
        >
          <X aria-hidden="true" className="size-4" />
        </button>
      )}
    </div>
  );
}

/** A search field above its scrolling results, or the text saying nothing matched. */
function SearchPane({
  field,
  emptyText,
  isEmpty,
  children,
}: {
  field: Parameters<typeof SearchField>[0];
  emptyText: string;
  isEmpty: boolean;
  children: ReactNode;
}) {
  return (
    <>
      <SearchField {...field} />
      <div className="min-h-0 flex-1 overflow-y-auto px-3 pb-2">
        {isEmpty ? <p className="px-4 py-6 text-center text-sm opacity-50">{emptyText}</p> : children}
      </div>
    </>
  );
}

const BookRow = memo(function BookRow({
  book,
  highlighted,
  onChoose,
}: {
  book: BibleBook;
  highlighted: boolean;
  onChoose: (book: BibleBook) => void;
}) {
  const ref = useScrollIntoView<HTMLButtonElement>(highlighted);
  return (
    <li>
      <button
        ref={ref}
        type="button"
        aria-current={highlighted ? "true" : undefined}
        onClick={() => onChoose(book)}
        className={`flex min-h-11 w-full items-center justify-between rounded-lg px-3 py-2 text-left text-sm hover:bg-sidebar-accent ${
          highlighted ? "bg-sidebar-primary/20 font-semibold text-sidebar-primary" : ""
        }`}
      >
        <span>{book.name}</span> <span className="text-xs opacity-50">{book.chapters.length} cap.</span>
      </button>
    </li>
  );
});

const gridButton =
  "flex aspect-square min-h-11 min-w-11 items-center justify-center rounded-lg text-sm font-medium tabular-nums";

const VerseButton = memo(function VerseButton({
  verse,
  active,
  onSingle,
  onDouble,
}: {
  verse: number;
  active: boolean;
  onSingle: (verse: number) => void;
  onDouble: (verse: number) => void;
}) {
  const ref = useScrollIntoView<HTMLButtonElement>(active);
  const { onClick } = useSingleOrDoubleClick({
    onSingleClick: () => onSingle(verse),
    onDoubleClick: () => onDouble(verse),
  });
  return (
    <button
      ref={ref}
      type="button"
      aria-label={`Versículo ${verse}`}
      aria-pressed={active}
      onClick={onClick}
      className={`${gridButton} ${
        active ? "bg-sidebar-primary text-sidebar font-bold" : "bg-sidebar-accent/60 hover:bg-sidebar-accent"
      }`}
    >
      {verse}
    </button>
  );
});

/** The "bible" tab's side panel: translations, books, chapters and verses. */
export function BibleBrowser({ bible }: BibleBrowserProps) {
  const { bibleVersion, bibleData, selectedBook, selectedChapter, setSelectedBook, setSelectedChapter } = bible;
  const { setSearchBibleQuery, setSearchChapterQuery, setSearchVerseQuery } = bible;
  const selectedBibleSong = useBibleStore((s) => s.selectedBibleSong);
  const activeBibleSlideIndex = useBibleStore((s) => s.activeBibleSlideIndex);
  // The book chosen last, by name (the same in every translation): marked when the list returns.
  const [highlightedBook, setHighlightedBook] = useState<string | null>(null);

  const chapters = useMemo(
    () => (selectedBook ? filterNumbers(selectedBook.chapters.length, bible.searchChapterQuery) : []),
    [selectedBook, bible.searchChapterQuery],
  );

  const goBack = () => {
    setSelectedBook(null);
    setSelectedChapter(null);
    setSearchChapterQuery("");
    setSearchVerseQuery("");
  };

  const chooseBook = useCallback(
    (book: BibleBook) => {
      setSelectedBook(book);
      setSearchBibleQuery("");
      setHighlightedBook(book.name);
    },
    [setSelectedBook, setSearchBibleQuery],
  );

  const chooseChapter = (chapter: number) => {
    if (!selectedBook) return;
    setSelectedChapter(chapter);
    setSearchChapterQuery("");
    setSearchVerseQuery("");
    const item = bibleChapterItem(bibleData, selectedBook.abbrev, chapter, "abbrev");
    if (!item) return;
    const store = useBibleStore.getState();
    store.setSelectedBibleSong(item);
    store.setActiveBibleSlideIndex(0);
  };

  const chapterTitle = selectedBook && selectedChapter ? `${selectedBook.name} ${selectedChapter}` : null;

  // The item shown keeps the text it was built from; a verse of another chapter builds this one.
  const selectVerse = useCallback(
    (verse: number) => {
      if (!selectedBook || !selectedChapter || !chapterTitle) return;
      setSearchVerseQuery("");
      const store = useBibleStore.getState();
      if (store.selectedBibleSong?.title !== chapterTitle) {
        const item: BibleItem = bibleChapterItem(bibleData, selectedBook.abbrev, selectedChapter, "abbrev") ?? {
          title: chapterTitle,
          content: "",
          collection: "Bíblia",
        };
        store.setSelectedBibleSong(item);
      }
      store.setActiveBibleSlideIndex(verse - 1);
    },
    [bibleData, selectedBook, selectedChapter, chapterTitle, setSearchVerseQuery],
  );

  const addVerse = useCallback(
    (verse: number) => {
      if (!selectedBook || !selectedChapter) return;
      const item = bibleVerseItem(selectedBook, selectedChapter, verse);
      if (item) useBibleStore.getState().addToBiblePlaylist(item);
    },
    [selectedBook, selectedChapter],
  );

  const title = chapterTitle ?? selectedBook?.name ?? "Selecione o Livro";
  const chapterShown = selectedBibleSong?.title === chapterTitle;

  return (
    <section className="flex min-h-0 flex-1 flex-col">
      <header className="flex shrink-0 items-center gap-2 px-3 py-3">
        {selectedBook && (
          <button
            type="button"
            aria-label="Voltar para livros"
            title="Voltar para livros"
            onClick={goBack}
            className="flex size-8 shrink-0 items-center justify-center rounded-md hover:bg-sidebar-accent"
          >
            <ArrowLeft aria-hidden="true" className="size-4" />
          </button>
        )}
        <h3 className="min-w-0 flex-1 truncate text-sm font-bold">{title}</h3>
        <div role="group" aria-label="Versão da Bíblia" className="flex shrink-0 gap-1">
          {bibleVersions.map((version) => (
            <button
              key={version}
              type="button"
              aria-pressed={version === bibleVersion}
              onClick={() => bible.setBibleVersion(version)}
              className={`rounded-md px-2 py-1 text-[11px] font-bold ${
                version === bibleVersion
                  ? "bg-sidebar-primary text-sidebar"
                  : "opacity-50 hover:bg-sidebar-accent hover:opacity-100"
              }`}
            >
              {version}
            </button>
          ))}
        </div>
      </header>

      {bible.isLoadingBible ? (
        <div
          role="status"
          aria-busy="true"
          className="flex flex-1 flex-col items-center justify-center gap-2 text-sm opacity-70"
        >
          <Loader2 aria-hidden="true" className="size-6 animate-spin" />
          <span>Carregando Bíblia ({bibleVersion})...</span>
        </div>
      ) : !selectedBook ? (
        <SearchPane
          field={{
            value: bible.searchBibleQuery,
            onChange: bible.setSearchBibleQuery,
            placeholder: "Buscar livro...",
            label: "Buscar livro",
          }}
          emptyText="Nenhum livro encontrado."
          isEmpty={bible.bibleBooks.length === 0}
        >
          <ul aria-label="Livros">
            {bible.bibleBooks.map((book) => (
              <BookRow
                key={book.abbrev}
                book={book}
                highlighted={book.name === highlightedBook}
                onChoose={chooseBook}
              />
            ))}
          </ul>
        </SearchPane>
      ) : !selectedChapter ? (
        <SearchPane
          field={{
            value: bible.searchChapterQuery,
            onChange: bible.setSearchChapterQuery,
            placeholder: `Buscar no livro de ${selectedBook.name}...`,
            label: `Buscar capítulo em ${selectedBook.name}`,
          }}
          emptyText="Nenhum capítulo encontrado."
          isEmpty={chapters.length === 0}
        >
          <div role="group" aria-label="Capítulos" className="grid grid-cols-5 gap-2">
            {chapters.map((chapter) => (
              <button
                key={chapter}
                type="button"
                onClick={() => chooseChapter(chapter)}
                className={`${gridButton} bg-sidebar-accent/60 hover:bg-sidebar-accent`}
              >
                {chapter}
              </button>
            ))}
          </div>
        </SearchPane>
      ) : (
        <SearchPane
          field={{
            value: bible.searchVerseQuery,
            onChange: bible.setSearchVerseQuery,
            placeholder: "Buscar versículo...",
            label: "Buscar versículo",
          }}
          emptyText="Nenhum versículo encontrado."
          isEmpty={bible.bibleVerses.length === 0}
        >
          <div role="group" aria-label="Versículos" className="grid grid-cols-5 gap-2">
            {bible.bibleVerses.map(({ number }) => (
              <VerseButton
                key={number}
                verse={number}
                active={chapterShown && activeBibleSlideIndex === number - 1}
                onSingle={selectVerse}
                onDouble={addVerse}
              />
            ))}
          </div>
        </SearchPane>
      )}
    </section>
  );
}
