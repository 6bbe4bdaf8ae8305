import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { AppTree } from "./appEntry";
import { useBibleStore } from "@/library/useBibleStore";

vi.mock("@/library/useBible", () => {
  const books = [{ name: "Salmos", abbrev: "sl", chapters: [["Bem-aventurado", "Antes", "Pois"]] }];
  const set = () => {};
  return {
    useBible: () => ({
      bibleVersion: "ACF",
      bibleData: books,
      isLoadingBible: false,
      selectedBook: null,
      selectedChapter: null,
      searchBibleQuery: "",
      searchChapterQuery: "",
      searchVerseQuery: "",
      setBibleVersion: set,
      setSelectedBook: set,
      setSelectedChapter: set,
      setSearchBibleQuery: set,
      setSearchChapterQuery: set,
      setSearchVerseQuery: set,
      bibleBooks: books,
      bibleVerses: [],
    }),
  };
});

// The service list hands over the verse the operator picked.
vi.mock("@/library/ServiceListPanel", () => ({
  ServiceListPanel: (props: { onSelectBibleVerse: (book: string, chapter: number, verse: number) => void }) => (
    <>
      <button onClick={() => props.onSelectBibleVerse("Salmos", 1, 3)}>versículo</button>
      <button onClick={() => props.onSelectBibleVerse("Atos", 1, 1)}>desconhecido</button>
    </>
  ),
}));

describe("Bible verse hand-over", () => {
  it("selects the verse's chapter at the verse's slide, and ignores an unknown book", async () => {
    const user = userEvent.setup();
    window.location.hash = "#/";
    render(<AppTree />);
    await user.click(await screen.findByRole("button", { name: "Bíblia" }));
    expect(screen.getByRole("heading", { name: "Bíblia Sagrada (ACF)" })).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "versículo" }));
    const picked = useBibleStore.getState();
    expect(picked.selectedBibleSong?.title).toBe("Salmos 1");
    expect(picked.selectedBibleSong?.collection).toBe("Bíblia");
    expect(picked.activeBibleSlideIndex).toBe(2);

    await user.click(screen.getByRole("button", { name: "desconhecido" }));
    expect(useBibleStore.getState()).toEqual(picked);
  });
});
