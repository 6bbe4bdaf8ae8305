import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { BibleBrowser } from "./BibleBrowser";
import { useBible } from "./useBible";
import { useBibleStore } from "./useBibleStore";

function Harness() {
  return <BibleBrowser bible={useBible()} />;
}

const initialStore = useBibleStore.getState();
const store = () => useBibleStore.getState();
const title = () => screen.getByRole("heading").textContent;
const bookRows = () => within(screen.getByRole("list", { name: "Livros" })).getAllByRole("button");
const chapterButtons = () =>
  within(screen.getByRole("group", { name: "Capítulos" }))
    .getAllByRole("button")
    .map((b) => Number(b.textContent));
const pressedVerses = () =>
  within(screen.getByRole("group", { name: "Versículos" }))
    .queryAllByRole("button", { pressed: true })
    .map((b) => b.getAttribute("aria-label"));

async function open() {
  const user = userEvent.setup();
  render(<Harness />);
  expect(screen.getByText("Carregando Bíblia (ARC)...")).toBeInTheDocument();
  await screen.findByRole("list", { name: "Livros" });
  return user;
}

async function version(user: ReturnType<typeof userEvent.setup>, label: string) {
  await user.click(screen.getByRole("button", { name: label }));
  await waitFor(() => expect(screen.queryByText(/^Carregando Bíblia/)).toBeNull());
}

async function chapter(user: ReturnType<typeof userEvent.setup>, book: string, n: number) {
  await user.click(screen.getByRole("button", { name: new RegExp(`^${book} \\d+ cap\\.$`) }));
  await user.click(within(screen.getByRole("group", { name: "Capítulos" })).getByRole("button", { name: String(n) }));
}

describe("BibleBrowser", () => {
  beforeEach(() => useBibleStore.setState(initialStore, true));

  it('opens on the book list of "ARC"', async () => {
    await open();
    expect(title()).toBe("Selecione o Livro");
    const rows = bookRows();
    expect(rows).toHaveLength(66);
    expect(rows[0]).toHaveTextContent(/^Gênesis 50 cap\.$/);
    expect(rows[65]).toHaveTextContent(/^Apocalipse 22 cap\.$/);
    expect(screen.getByRole("button", { name: "Salmos 150 cap." })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "ARC" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "ACF" })).toHaveAttribute("aria-pressed", "false");
    expect(screen.queryByRole("button", { name: "Voltar para livros" })).toBeNull();
    expect(screen.getByRole("textbox", { name: "Buscar livro" })).toHaveAttribute("placeholder", "Buscar livro...");
  });

  it("filters the books, and the clear button empties the field and keeps the focus there", async () => {
    const user = await open();
    const field = screen.getByRole("textbox", { name: "Buscar livro" });
    expect(screen.queryByRole("button", { name: "Limpar busca" })).toBeNull();
    await user.type(field, "jo");
    expect(bookRows().map((r) => r.firstChild?.textContent)).toEqual([
      "Josué",
      "Joel",
      "Jonas",
      "João",
      "1 João",
      "2 João",
      "3 João",
    ]);
    await user.clear(field);
    await user.type(field, "genesis");
    expect(screen.getByText("Nenhum livro encontrado.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Limpar busca" }));
    expect(field).toHaveValue("");
    expect(field).toHaveFocus();
    expect(bookRows()).toHaveLength(66);
  });

  it("walks from a book to its chapters and a chapter's verses, choosing the chapter for the presenter", async () => {
    const user = await open();
    await user.type(screen.getByRole("textbox", { name: "Buscar livro" }), "sal");
    await user.click(screen.getByRole("button", { name: "Salmos 150 cap." }));
    expect(title()).toBe("Salmos");
    const field = screen.getByRole("textbox", { name: "Buscar capítulo em Salmos" });
    expect(field).toHaveAttribute("placeholder", "Buscar no livro de Salmos...");
    expect(chapterButtons()).toHaveLength(150);
    await user.type(field, "15");
    expect(chapterButtons()).toEqual([15, 115, 150]);
    await user.type(field, "9");
    expect(screen.getByText("Nenhum capítulo encontrado.")).toBeInTheDocument();
    await user.clear(field);
    await user.type(field, "23");
    await user.click(screen.getByRole("button", { name: "23" }));

    expect(title()).toBe("Salmos 23");
    expect(store().selectedBibleSong?.title).toBe("Salmos 23");
    expect(store().selectedBibleSong?.content.split("\n\n")).toHaveLength(6);
    expect(store().activeBibleSlideIndex).toBe(0);
    const verseField = screen.getByRole("textbox", { name: "Buscar versículo" });
    expect(verseField).toHaveAttribute("placeholder", "Buscar versículo...");
    expect(verseField).toHaveValue("");
    expect(
      within(screen.getByRole("group", { name: "Versículos" }))
        .getAllByRole("button")
        .map((b) => b.getAttribute("aria-label")),
    ).toEqual(["Versículo 1", "Versículo 2", "Versículo 3", "Versículo 4", "Versículo 5", "Versículo 6"]);
    expect(pressedVerses()).toEqual(["Versículo 1"]);
    await user.type(verseField, "9");
    expect(screen.getByText("Nenhum versículo encontrado.")).toBeInTheDocument();

    // Back to the books: the filters are cleared and the chosen book is marked and shown.
    const scroll = vi.spyOn(Element.prototype, "scrollIntoView");
    await user.click(screen.getByRole("button", { name: "Voltar para livros" }));
    expect(title()).toBe("Selecione o Livro");
    const marked = screen.getByRole("button", { name: "Salmos 150 cap." });
    expect(marked).toHaveAttribute("aria-current", "true");
    expect(scroll.mock.contexts).toContain(marked);
    expect(screen.getByRole("textbox", { name: "Buscar livro" })).toHaveValue("");
    await user.click(marked);
    expect(screen.getByRole("textbox", { name: "Buscar capítulo em Salmos" })).toHaveValue("");
  });

  it("a single click moves the slide after the pause; a double click adds the verse and leaves the selection", async () => {
    const user = await open();
    await chapter(user, "Salmos", 23);
    const chosen = store().selectedBibleSong;
    const verse4 = screen.getByRole("button", { name: "Versículo 4" });

    await user.click(verse4);
    expect(store().activeBibleSlideIndex).toBe(0);
    await waitFor(() => expect(store().activeBibleSlideIndex).toBe(3));
    expect(store().selectedBibleSong).toBe(chosen);
    expect(pressedVerses()).toEqual(["Versículo 4"]);

    await user.dblClick(verse4);
    expect(store().biblePlaylist).toEqual([
      { title: "Salmos 23:4", content: chosen!.content.split("\n\n")[3], collection: "Bíblia" },
    ]);
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(store().selectedBibleSong).toBe(chosen);
    expect(store().activeBibleSlideIndex).toBe(3);
    expect(pressedVerses()).toEqual(["Versículo 4"]);
  });

  it("a verse of a chapter not shown in the presenter selects that chapter first", async () => {
    const user = await open();
    await chapter(user, "Salmos", 23);
    act(() => store().setSelectedBibleSong({ title: "Salmos 22", content: "x", collection: "Bíblia" }));
    expect(pressedVerses()).toEqual([]);
    await user.click(screen.getByRole("button", { name: "Versículo 2" }));
    await waitFor(() => expect(store().activeBibleSlideIndex).toBe(1));
    expect(store().selectedBibleSong?.title).toBe("Salmos 23");
    expect(store().selectedBibleSong?.content).toMatch(/^\[Salmos 23:1\]\n1\. O SENHOR é o meu pastor/);
  });

  it("across ACF and ARA the presenter keeps the text it was built from until the chapter is chosen again", async () => {
    const user = await open();
    await version(user, "ACF");
    await chapter(user, "João", 3);
    const acfFirst = "[João 3:1]\n1. E havia entre os fariseus um homem, chamado Nicodemos, príncipe dos judeus.";
    expect(store().selectedBibleSong?.content.split("\n\n")[0]).toBe(acfFirst);

    await version(user, "ARA");
    expect(title()).toBe("João 3");
    expect(screen.getByRole("button", { name: "ARA" })).toHaveAttribute("aria-pressed", "true");
    expect(within(screen.getByRole("group", { name: "Versículos" })).getAllByRole("button")).toHaveLength(36);
    await user.click(screen.getByRole("button", { name: "Versículo 1" }));
    await waitFor(() => expect(pressedVerses()).toEqual(["Versículo 1"]));
    expect(store().selectedBibleSong?.content.split("\n\n")[0]).toBe(acfFirst);

    await user.click(screen.getByRole("button", { name: "Versículo 2" }));
    await waitFor(() => expect(store().activeBibleSlideIndex).toBe(1));
    await user.click(screen.getByRole("button", { name: "Voltar para livros" }));
    await chapter(user, "João", 3);
    expect(store().selectedBibleSong?.content.split("\n\n")[0]).toBe(
      "[João 3:1]\n1. Ora, havia entre os fariseus um homem chamado Nicodemos, um dos principais dos judeus.",
    );
    expect(store().activeBibleSlideIndex).toBe(0);

    // To "ARC" the abbreviations differ: back to the book list; the presenter's item stays.
    const kept = store().selectedBibleSong;
    await version(user, "ARC");
    expect(title()).toBe("Selecione o Livro");
    expect(store().selectedBibleSong).toBe(kept);
  });

  it('2 Coríntios 13 has 13 verses in "ARC" and 14 in "ACF"', async () => {
    const user = await open();
    await chapter(user, "2 Coríntios", 13);
    expect(screen.getAllByRole("button", { name: /^Versículo / })).toHaveLength(13);
    await version(user, "ACF");
    expect(title()).toBe("Selecione o Livro");
    await chapter(user, "2 Coríntios", 13);
    expect(screen.getByRole("button", { name: "Versículo 14" })).toBeInTheDocument();
  });
});
