import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BibleBook } from "./types";

type Pending = { version: string; resolve: (books: BibleBook[]) => void; reject: (e: Error) => void };
const pending: Pending[] = [];

vi.mock("./bibleTranslations", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./bibleTranslations")>()),
  loadTranslation: (version: string) =>
    new Promise<BibleBook[]>((resolve, reject) => pending.push({ version, resolve, reject })),
}));

const { useBible } = await import("./useBible");

// Same names in every translation, abbreviations capitalised in "ARC" only, as the real ones.
function translation(tag: string, capitalised: boolean): BibleBook[] {
  const ab = (a: string) => (capitalised ? a[0].toUpperCase() + a.slice(1) : a);
  return [
    { abbrev: ab("sl"), name: "Salmos", chapters: [[`${tag} 1:1`], [`${tag} 2:1`, `${tag} 2:2`]] },
    {
      abbrev: ab("jo"),
      name: "João",
      chapters: [[`${tag} 1:1`], [`${tag} 2:1`], range(1, 12).map((v) => `${tag} 3:${v}`)],
    },
  ];
}
function range(from: number, to: number) {
  return Array.from({ length: to - from + 1 }, (_, i) => from + i);
}
const data = { ARC: translation("ARC", true), ACF: translation("ACF", false), ARA: translation("ARA", false) };

async function answer(version: keyof typeof data) {
  const i = pending.findIndex((p) => p.version === version);
  expect(i, `a load of ${version}`).toBeGreaterThanOrEqual(0);
  const [p] = pending.splice(i, 1);
  await act(async () => p.resolve(data[version]));
}

async function started() {
  const hook = renderHook(() => useBible());
  expect(hook.result.current).toMatchObject({
    bibleVersion: "ARC",
    bibleData: [],
    isLoadingBible: true,
    selectedBook: null,
    selectedChapter: null,
    searchBibleQuery: "",
    searchChapterQuery: "",
    searchVerseQuery: "",
  });
  await answer("ARC");
  return hook;
}

describe("useBible", () => {
  beforeEach(() => {
    pending.length = 0;
  });

  it('loads "ARC" at mount', async () => {
    const { result } = await started();
    expect(result.current.bibleData).toBe(data.ARC);
    expect(result.current.isLoadingBible).toBe(false);
    expect(result.current.bibleBooks.map((b) => b.name)).toEqual(["Salmos", "João"]);
  });

  it("held back until ready: nothing is read before, ARC once it turns ready", async () => {
    const hook = renderHook(({ ready }) => useBible(ready), { initialProps: { ready: false } });
    expect(pending).toHaveLength(0);
    expect(hook.result.current.isLoadingBible).toBe(true);
    hook.rerender({ ready: true });
    expect(pending.map((p) => p.version)).toEqual(["ARC"]);
    await answer("ARC");
    expect(hook.result.current.bibleData).toBe(data.ARC);
    expect(hook.result.current.isLoadingBible).toBe(false);
  });

  it.each<[string, "ACF" | "ARA", "ARC" | "ACF" | "ARA", boolean]>([
    ["ACF to ARA keeps book and chapter", "ACF", "ARA", true],
    ["ARA to ACF keeps book and chapter", "ARA", "ACF", true],
    ["ACF to ARC returns to the book list", "ACF", "ARC", false],
  ])("%s", async (_case, from, to, kept) => {
    const { result } = await started();
    act(() => result.current.setBibleVersion(from));
    await answer(from);
    act(() => {
      result.current.setSelectedBook(data[from][1]);
      result.current.setSelectedChapter(3);
    });
    act(() => result.current.setBibleVersion(to));
    expect(result.current.isLoadingBible).toBe(true);
    await answer(to);
    expect(result.current.isLoadingBible).toBe(false);
    expect(result.current.bibleData).toBe(data[to]);
    if (kept) {
      expect(result.current.selectedBook).toBe(data[to][1]);
      expect(result.current.selectedChapter).toBe(3);
      expect(result.current.bibleVerses[0]).toEqual({ number: 1, text: `${to} 3:1` });
    } else {
      expect(result.current.selectedBook).toBeNull();
      expect(result.current.selectedChapter).toBeNull();
    }
  });

  it("drops a load that is no longer the latest: the version chosen last wins", async () => {
    const { result } = await started();
    act(() => result.current.setBibleVersion("ACF"));
    await answer("ACF");
    act(() => {
      result.current.setSelectedBook(data.ACF[1]);
      result.current.setSelectedChapter(3);
    });
    act(() => result.current.setBibleVersion("ARC"));
    act(() => result.current.setBibleVersion("ARA"));
    await answer("ARA");
    // "ARC" answers last and would have closed the book.
    await answer("ARC");
    expect(result.current.bibleVersion).toBe("ARA");
    expect(result.current.bibleData).toBe(data.ARA);
    expect(result.current.selectedBook).toBe(data.ARA[1]);
    expect(result.current.selectedChapter).toBe(3);
    expect(result.current.isLoadingBible).toBe(false);
  });

  it("keeps loading until the latest load has answered", async () => {
    const { result } = await started();
    act(() => result.current.setBibleVersion("ACF"));
    act(() => result.current.setBibleVersion("ARA"));
    await answer("ARA");
    await answer("ACF");
    expect(result.current.bibleData).toBe(data.ARA);
    expect(result.current.isLoadingBible).toBe(false);
  });

  it("ARC, ACF, ARA with ACF answering last ends on ARA's data", async () => {
    const { result } = renderHook(() => useBible());
    act(() => result.current.setBibleVersion("ACF"));
    act(() => result.current.setBibleVersion("ARA"));
    await answer("ARC");
    expect(result.current.isLoadingBible).toBe(true);
    await answer("ARA");
    await answer("ACF");
    expect(result.current.bibleVersion).toBe("ARA");
    expect(result.current.bibleData).toBe(data.ARA);
    expect(result.current.isLoadingBible).toBe(false);
  });

  it("never shows one version's books under another version's name", async () => {
    const seen: [string, boolean, BibleBook[]][] = [];
    const { result } = renderHook(() => {
      const bible = useBible();
      seen.push([bible.bibleVersion, bible.isLoadingBible, bible.bibleData]);
      return bible;
    });
    await answer("ARC");
    act(() => result.current.setBibleVersion("ACF"));
    await answer("ACF");
    act(() => result.current.setBibleVersion("ARA"));
    act(() => result.current.setBibleVersion("ACF"));
    await answer("ARA");
    await answer("ACF");
    expect(result.current).toMatchObject({ bibleVersion: "ACF", isLoadingBible: false, bibleData: data.ACF });
    for (const [version, loading, books] of seen) {
      if (!loading) expect(books, version).toBe(data[version as keyof typeof data]);
    }
  });

  it("a load that fails ends the busy state with no books", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderHook(() => useBible());
    await act(async () => pending.shift()!.reject(new Error("sem módulo")));
    await waitFor(() => expect(result.current.isLoadingBible).toBe(false));
    expect(result.current.bibleData).toEqual([]);
    expect(error).toHaveBeenCalled();
  });

  it("filters the chapter's verses by number", async () => {
    const { result } = await started();
    act(() => {
      result.current.setSelectedBook(data.ARC[1]);
      result.current.setSelectedChapter(3);
    });
    expect(result.current.bibleVerses.map((v) => v.number)).toEqual(range(1, 12));
    act(() => result.current.setSearchVerseQuery(" 1 "));
    expect(result.current.bibleVerses).toEqual([
      { number: 1, text: "ARC 3:1" },
      { number: 10, text: "ARC 3:10" },
      { number: 11, text: "ARC 3:11" },
      { number: 12, text: "ARC 3:12" },
    ]);
    act(() => result.current.setSelectedChapter(null));
    expect(result.current.bibleVerses).toEqual([]);
  });
});
