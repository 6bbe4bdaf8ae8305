import type { BibleBook, BibleItem } from "@/library/types";

/** The whole chapter as one Bible item, one slide per verse; null when book or chapter is unknown. */
export function bibleChapterItem(
  books: readonly BibleBook[] | null,
  book: string,
  chapter: number,
): BibleItem | null {
  const found = books?.find((b) => b.name === book);
  const verses = found && Number.isInteger(chapter) && chapter >= 1 ? found.chapters[chapter - 1] : undefined;
  if (!verses) return null;
  const content = verses
    .map((text, i) => `[${book} ${chapter}:${i + 1}]\n${i + 1}. ${text}`)
    .join("\n\n");
  return { title: `${book} ${chapter}`, collection: "Bíblia", content };
}
