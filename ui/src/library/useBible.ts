import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { filterBooks, filterNumbers } from "./bibleFilters";
import { loadTranslation } from "./bibleTranslations";
import type { BibleBook } from "./types";

export interface BibleVerse {
  number: number;
  text: string;
}

export interface BibleBrowserState {
  /** "ARC", "ACF" or "ARA". */
  bibleVersion: string;
  /** The chosen translation's books (empty until it has loaded). */
  bibleData: BibleBook[];
  isLoadingBible: boolean;
  /** The book shown, or null for the book list. */
  selectedBook: BibleBook | null;
  /** The chapter shown (from 1), or null for the chapter grid. */
  selectedChapter: number | null;
  searchBibleQuery: string;
  searchChapterQuery: string;
  searchVerseQuery: string;
  setBibleVersion: (version: string) => void;
  setSelectedBook: (book: BibleBook | null) => void;
  setSelectedChapter: (chapter: number | null) => void;
  setSearchBibleQuery: (query: string) => void;
  setSearchChapterQuery: (query: string) => void;
  setSearchVerseQuery: (query: string) => void;
  /** The books passing the book filter. */
  bibleBooks: readonly BibleBook[];
  /** The selected chapter's verses passing the verse filter. */
  bibleVerses: BibleVerse[];
}

interface Selection {
  book: BibleBook | null;
  chapter: number | null;
}

/**
 * The Bible browser's state: one instance for the main window, "ARC" loaded at mount, or once
 * `ready` turns true: the main window holds it back until the song list is on screen, as reading
 * a translation's module takes the page's thread a good while.
 */
export function useBible(ready = true): BibleBrowserState {
  const [bibleVersion, setBibleVersion] = useState("ARC");
  // The books shown and the version they belong to: loading lasts, from the very render that
  // changes the version, until that version's books are in.
  const [loaded, setLoaded] = useState<{ version: string | null; books: BibleBook[] }>({
    version: null,
    books: [],
  });
  const bibleData = loaded.books;
  const isLoadingBible = loaded.version !== bibleVersion;
  const [selection, setSelection] = useState<Selection>({ book: null, chapter: null });
  const [searchBibleQuery, setSearchBibleQuery] = useState("");
  const [searchChapterQuery, setSearchChapterQuery] = useState("");
  const [searchVerseQuery, setSearchVerseQuery] = useState("");
  // Only the latest load may land: an earlier version answering late is dropped.
  const latestLoad = useRef(0);

  useEffect(() => {
    if (!ready) return;
    const load = ++latestLoad.current;
    // Nothing left to handle: a failed load becomes an empty book list before the handler runs.
    void loadTranslation(bibleVersion)
      // A module that cannot be had counts as one without books, so the browser leaves its busy state.
      .catch((error: unknown) => {
        console.error("Erro ao carregar Bíblia:", error);
        return [] as BibleBook[];
      })
      .then((books) => {
        if (load !== latestLoad.current) return;
        setLoaded({ version: bibleVersion, books });
        // The book stays (as the new translation's object) only where its abbreviation exists.
        setSelection((s) => {
          const kept = s.book ? books.find((b) => b.abbrev === s.book?.abbrev) : undefined;
          return kept ? { book: kept, chapter: s.chapter } : { book: null, chapter: null };
        });
      });
  }, [bibleVersion, ready]);

  const setSelectedBook = useCallback((book: BibleBook | null) => setSelection((s) => ({ ...s, book })), []);
  const setSelectedChapter = useCallback((chapter: number | null) => setSelection((s) => ({ ...s, chapter })), []);

  const { book: selectedBook, chapter: selectedChapter } = selection;
  const bibleBooks = useMemo(() => filterBooks(bibleData, searchBibleQuery), [bibleData, searchBibleQuery]);
  const bibleVerses = useMemo(() => {
    const verses = selectedBook && selectedChapter ? selectedBook.chapters[selectedChapter - 1] : undefined;
    if (!verses) return [];
    return filterNumbers(verses.length, searchVerseQuery).map((number) => ({
      number,
      text: verses[number - 1],
    }));
  }, [selectedBook, selectedChapter, searchVerseQuery]);

  return {
    bibleVersion,
    bibleData,
    isLoadingBible,
    selectedBook,
    selectedChapter,
    searchBibleQuery,
    searchChapterQuery,
    searchVerseQuery,
    setBibleVersion,
    setSelectedBook,
    setSelectedChapter,
    setSearchBibleQuery,
    setSearchChapterQuery,
    setSearchVerseQuery,
    bibleBooks,
    bibleVerses,
  };
}
