import type { BibleBook, BibleItem } from "@/library/types";

const bibleCollection = "Bíblia";

/** One verse's block: its bracketed reference, then its number and text. */
function verseBlock(book: string, chapter: number, verse: number, text: string): string {
  return `[${book} ${chapter}:${verse}]\n${verse}. ${text}`;
}

function chapterVerses(book: BibleBook | undefined, chapter: number): string[] | undefined {
  return book && Number.isInteger(chapter) && chapter >= 1 ? book.chapters[chapter - 1] : undefined;
}

/**
 * The whole chapter as one Bible item, one slide per verse; null when book or chapter is unknown.
 * The book is looked up by its name (the service list's entries carry names) or, for the
 * browser's own selection, by its abbreviation.
 */
export function bibleChapterItem(
  books: readonly BibleBook[] | null,
  book: string,
  chapter: number,
  findBy: "name" | "abbrev" = "name",
): BibleItem | null {
  const found = books?.find((b) => b[findBy] === book);
  const verses = chapterVerses(found, chapter);
  if (!found || !verses) return null;
  const content = verses.map((text, i) => verseBlock(found.name, chapter, i + 1, text)).join("\n\n");
  return { title: `${found.name} ${chapter}`, content, collection: bibleCollection };
}

/** A single verse as a Bible item; null when the verse is unknown. */
export function bibleVerseItem(book: BibleBook, chapter: number, verse: number): BibleItem | null {
  const text = Number.isInteger(verse) && verse >= 1 ? chapterVerses(book, chapter)?.[verse - 1] : undefined;
  if (text === undefined) return null;
  return {
    title: `${book.name} ${chapter}:${verse}`,
    content: verseBlock(book.name, chapter, verse, text),
    collection: bibleCollection,
  };
}
