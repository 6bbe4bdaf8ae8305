import { describe, expect, it } from "vitest";
import { bibleChapterItem, bibleVerseItem } from "./bibleHandOver";
import { loadTranslation } from "@/library/bibleTranslations";

const books = [
  { name: "João", abbrev: "jo", chapters: [["No princípio era o Verbo", "Ele estava no princípio"]] },
  { name: "Rute", abbrev: "rt", chapters: [[], ["Tinha Noemi um parente"]] },
];

describe("bibleChapterItem", () => {
  it("builds the chapter with one reference line per verse", () => {
    expect(bibleChapterItem(books, "João", 1)).toEqual({
      title: "João 1",
      collection: "Bíblia",
      content: "[João 1:1]\n1. No princípio era o Verbo\n\n[João 1:2]\n2. Ele estava no princípio",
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

  it("finds the book by abbreviation when asked, titled by its name", () => {
    expect(bibleChapterItem(books, "jo", 1, "abbrev")?.title).toBe("João 1");
    expect(bibleChapterItem(books, "João", 1, "abbrev")).toBeNull();
  });
});

describe("items from a real translation", async () => {
  const arc = await loadTranslation("ARC");
  const salmos = arc.find((b) => b.name === "Salmos")!;

  it("builds Salmos 23 with one block per verse, blocks joined by a blank line", () => {
    const item = bibleChapterItem(arc, "Salmos", 23)!;
    expect(Object.keys(item)).toEqual(["title", "content", "collection"]);
    expect(item.title).toBe("Salmos 23");
    expect(item.collection).toBe("Bíblia");
    const blocks = item.content.split("\n\n");
    expect(blocks).toHaveLength(6);
    expect(blocks[0]).toBe("[Salmos 23:1]\n1. O SENHOR é o meu pastor; nada me faltará.");
    expect(blocks[5]).toMatch(/^\[Salmos 23:6\]\n6\. Certamente que a bondade/);
    expect(bibleChapterItem(arc, salmos.abbrev, 23, "abbrev")).toEqual(item);
  });

  it("builds a single verse as the chapter's block of that verse", () => {
    const chapter = bibleChapterItem(arc, "Salmos", 23)!;
    const verse = bibleVerseItem(salmos, 23, 4)!;
    expect(verse.title).toBe("Salmos 23:4");
    expect(verse.collection).toBe("Bíblia");
    expect(verse.content).toBe(chapter.content.split("\n\n")[3]);
  });

  it.each([
    ["verse 0", 23, 0],
    ["a verse past the chapter", 23, 7],
    ["a chapter past the book", 151, 1],
  ])("gives no single verse for %s", (_case, chapter, verse) => {
    expect(bibleVerseItem(salmos, chapter, verse)).toBeNull();
  });
});
