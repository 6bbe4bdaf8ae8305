import type { BibleBook } from "./types";

/** Books whose name or abbreviation holds the query (case ignored, accents kept, query untrimmed). */
export function filterBooks(books: readonly BibleBook[], query: string): readonly BibleBook[] {
  if (query.trim() === "") return books;
  const q = query.toLowerCase();
  return books.filter((b) => b.name.toLowerCase().includes(q) || b.abbrev.toLowerCase().includes(q));
}

/** The numbers 1 to `count` whose decimal text holds the trimmed query. */
export function filterNumbers(count: number, query: string): number[] {
  const q = query.trim();
  const numbers: number[] = [];
  for (let n = 1; n <= count; n++) if (q === "" || String(n).includes(q)) numbers.push(n);
  return numbers;
}
