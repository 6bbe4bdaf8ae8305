import { describe, expect, it } from "vitest";
import { filterBooks, filterNumbers } from "./bibleFilters";
import { loadTranslation } from "./bibleTranslations";

const arc = await loadTranslation("ARC");
const acf = await loadTranslation("ACF");
const names = (query: string, books = arc) => filterBooks(books, query).map((b) => b.name);
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

describe("book filter", () => {
  const jo = ["Josué", "Joel", "Jonas", "João", "1 João", "2 João", "3 João"];
  it.each<[string, string, string[], typeof arc]>([
    ["by name, without folding accents (no Jó)", "jo", jo, arc],
    ["the same in lower-case abbreviations", "jo", jo, acf],
    ["by abbreviation, any case", "GN", ["Gênesis"], arc],
    ["a name written without its accent finds nothing", "genesis", [], arc],
    ["an untrimmed query keeps its blank", "1 jo", ["1 João"], arc],
    ["a blank inside the query counts", " jo", ["1 João", "2 João", "3 João"], arc],
  ])("%s", (_case, query, expected, books) => {
    expect(names(query, books)).toEqual(expected);
  });

  it.each(["", "   "])("shows every book in canonical order for %j", (query) => {
    const all = names(query);
    expect(all).toHaveLength(66);
    expect([all[0], all[18], all[65]]).toEqual(["Gênesis", "Salmos", "Apocalipse"]);
  });
});

describe("chapter and verse filter", () => {
  it.each<[string, number, string, number[]]>([
    ["everything for an empty query", 6, "", range(1, 6)],
    ["everything for blanks", 6, "  ", range(1, 6)],
    ["digits anywhere in the number", 150, "15", [15, 115, 150]],
    ["a trimmed query", 150, " 15 ", [15, 115, 150]],
    ["every number holding a 1", 40, "1", [1, ...range(10, 19), 21, 31]],
    ["nothing past the count", 6, "7", []],
    ["nothing for text", 6, "a", []],
  ])("%s", (_case, count, query, expected) => {
    expect(filterNumbers(count, query)).toEqual(expected);
  });
});

describe("translation modules", () => {
  it('reads "ARC" for an unknown version, the module loaded once', async () => {
    expect(await loadTranslation("XYZ")).toBe(arc);
    expect(await loadTranslation("ACF")).toBe(acf);
  });
});
