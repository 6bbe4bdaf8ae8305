import { describe, expect, it } from "vitest";
import { bibleChapterItem } from "./bibleHandOver";

const books = [
  { name: "João", abbrev: "jo", chapters: [["No princípio era o Verbo", "Ele estava no princípio"]] },
  { name: "Rute", abbrev: "rt", chapters: [[], ["Tinha Noemi um parente"]] },
];

describe("bibleChapterItem", () => {
  it("builds the chapter with one reference line per verse", () => {
    expect(bibleChapterItem(books, "João", 1)).toEqual({
      title: "João 1",
      collection: "Bíblia",
      content:
        "[João 1:1]\n1. No princípio era o Verbo\n\n[João 1:2]\n2. Ele estava no princípio",
    });
    expect(bibleChapterItem(books, "Rute", 2)?.content).toBe("[Rute 2:1]\n1. Tinha Noemi um parente");
  });

  it.each<[string, typeof books | null, string, number]>([
    ["no translation loaded", null, "João", 1],
    ["an unknown book", books, "Atos", 1],
    ["a book named by abbreviation", books, "jo", 1],
    ["chapter 0", books, "João", 0],
    ["a chapter past the end", books, "João", 2],
    ["a fractional chapter", books, "João", 1.5],
  ])("gives nothing for %s", (_case, data, book, chapter) => {
    expect(bibleChapterItem(data, book, chapter)).toBeNull();
  });
});
