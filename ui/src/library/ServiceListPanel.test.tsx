import { act, createEvent, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import * as shell from "@/test/shell-mock";
import { ServiceListPanel, parseVerseTitle } from "./ServiceListPanel";
import { useBibleStore } from "./useBibleStore";
import { useSongsStore } from "./useSongsStore";
import { song } from "@/test/songs";
import type { BibleItem } from "./types";

const bibleItem = (title: string): BibleItem => ({ title, content: `[${title}]\n1. texto`, collection: "Bíblia" });

beforeEach(() => {
  useSongsStore.setState(useSongsStore.getInitialState(), true);
  useBibleStore.setState(useBibleStore.getInitialState(), true);
});

function renderPanel(activeTab: "songs" | "bible", props: Partial<Parameters<typeof ServiceListPanel>[0]> = {}) {
  const onSelectBibleVerse = vi.fn();
  const onToggleCollapse = vi.fn();
  const view = render(
    <ServiceListPanel
      activeTab={activeTab}
      isCollapsed={false}
      onToggleCollapse={onToggleCollapse}
      onSelectBibleVerse={onSelectBibleVerse}
      {...props}
    />,
  );
  return { ...view, onSelectBibleVerse, onToggleCollapse };
}

const rows = () =>
  screen.queryAllByRole("button").filter((b) => b.getAttribute("aria-roledescription") === "item reordenável");
const labels = () => rows().map((r) => r.querySelector(".service-label")!.textContent);
const marks = () => rows().map((r) => r.getAttribute("aria-current"));

describe("verse titles", () => {
  it.each([
    ["1 João 3:16", { book: "1 João", chapter: 3, verse: 16 }],
    ["Cântico dos Cânticos 2:1", { book: "Cântico dos Cânticos", chapter: 2, verse: 1 }],
    ["João 3", null],
    ["João 3:16a", null],
    ["3:16", null],
  ])("%j reads as %j", (title, verse) => {
    expect(parseVerseTitle(title)).toEqual(verse);
  });
});

describe("Bible list", () => {
  it("hands a verse entry to the host and selects a chapter entry itself at its first slide", async () => {
    const verse = bibleItem("1 João 3:16");
    const chapter = bibleItem("Salmos 23");
    useBibleStore.setState({ biblePlaylist: [verse, chapter], activeBibleSlideIndex: 5 });
    const { onSelectBibleVerse } = renderPanel("bible");
    const user = userEvent.setup();

    await user.click(rows()[0]);
    expect(onSelectBibleVerse).toHaveBeenCalledWith("1 João", 3, 16);
    expect(useBibleStore.getState().selectedBibleSong).toBeNull();

    rows()[1].focus();
    await user.keyboard("{Enter}");
    expect(useBibleStore.getState().selectedBibleSong).toBe(chapter);
    expect(useBibleStore.getState().activeBibleSlideIndex).toBe(0);
    expect(onSelectBibleVerse).toHaveBeenCalledTimes(1);
  });

  it("marks only the entry that is the selected item itself", () => {
    const a = bibleItem("Salmos 23");
    const twin = bibleItem("Salmos 23");
    useBibleStore.setState({ biblePlaylist: [a, twin], selectedBibleSong: twin });
    renderPanel("bible");
    expect(marks()).toEqual([null, "true"]);
    act(() => useBibleStore.setState({ selectedBibleSong: bibleItem("Salmos 23") }));
    expect(marks()).toEqual([null, null]);
  });

  it("shows the hint while empty and moves and removes through the Bible store", async () => {
    renderPanel("bible");
    expect(screen.getByText(/Duplo-clique ou clique no/)).toBeInTheDocument();
    expect(screen.queryByPlaceholderText("ID da lista")).not.toBeInTheDocument();
    act(() => useBibleStore.setState({ biblePlaylist: ["Gênesis 1", "Êxodo 2", "Rute 1"].map(bibleItem) }));
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Mover Rute 1 para cima" }));
    await user.click(screen.getByRole("button", { name: "Remover Gênesis 1 do culto" }));
    expect(labels()).toEqual(["Rute 1", "Êxodo 2"]);
    expect(useBibleStore.getState().selectedBibleSong).toBeNull();
  });
});

function drag(from: number, over: number[]) {
  const source = rows()[from];
  const data = new Map<string, string>();
  const dataTransfer = {
    effectAllowed: "",
    dropEffect: "",
    setData: (k: string, v: string) => data.set(k, v),
    getData: (k: string) => data.get(k) ?? "",
  };
  fireEvent(source, Object.assign(createEvent.dragStart(source), { dataTransfer }));
  for (const i of over) {
    const target = rows()[i];
    const ev = Object.assign(createEvent.dragOver(target), { dataTransfer });
    fireEvent(target, ev);
    expect(ev.defaultPrevented).toBe(true);
  }
  return { source, dataTransfer, data, end: () => fireEvent.dragEnd(source) };
}

describe("song list", () => {
  const songs = [song(1, "A", { number: 10 }), song(2, "B", { number: 0 }), song(3, "C")];
  beforeEach(() => useSongsStore.setState({ playlist: songs }));

  it.each([
    ["onto a later row", 0, [1, 2], ["B", "C", "10 - A"]],
    ["onto an earlier row", 2, [1], ["10 - A", "C", "B"]],
    ["back onto itself", 1, [2, 1], ["10 - A", "B", "C"]],
  ])("moves a row dragged %s to the last row passed over", (_case, from, over, order) => {
    renderPanel("songs");
    const d = drag(from, over);
    expect(d.data.get("text/plain")).toBe(String(from));
    expect(d.dataTransfer.effectAllowed).toBe("move");
    expect(d.dataTransfer.dropEffect).toBe("move");
    expect(rows()[from].className).toContain("opacity-40");
    d.end();
    expect(labels()).toEqual(order);
    expect(rows().every((r) => !r.className.includes("opacity-40"))).toBe(true);
  });

  it("selects a row's song but not through its buttons, and marks every entry of that song", async () => {
    useSongsStore.setState({ playlist: [...songs, songs[0]] });
    renderPanel("songs");
    const user = userEvent.setup();
    expect(screen.getAllByRole("button", { name: "Mover A para cima" })[0]).toBeDisabled();
    expect(screen.getAllByRole("button", { name: "Mover A para baixo" })[1]).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Mover B para baixo" }));
    expect(useSongsStore.getState().selectedSong).toBeNull();
    expect(labels()).toEqual(["10 - A", "C", "B", "10 - A"]);

    screen.getByRole("button", { name: "Remover C do culto" }).focus();
    await user.keyboard(" ");
    expect(labels()).toEqual(["10 - A", "B", "10 - A"]);
    expect(useSongsStore.getState().selectedSong).toBeNull();

    await user.click(rows()[2]);
    expect(useSongsStore.getState().selectedSong).toBe(songs[0]);
    expect(marks()).toEqual(["true", null, "true"]);
  });

  it("toggles from its header by click or key and hides the body while collapsed", async () => {
    const { onToggleCollapse, rerender } = renderPanel("songs");
    const header = screen.getByRole("button", { name: /Louvores do Culto/ });
    expect(header).toHaveAttribute("title", "Recolher");
    expect(header).toHaveAttribute("aria-expanded", "true");
    const user = userEvent.setup();
    await user.click(header);
    header.focus();
    await user.keyboard("{Enter} ");
    expect(onToggleCollapse).toHaveBeenCalledTimes(3);
    rerender(
      <ServiceListPanel
        activeTab="songs"
        isCollapsed
        onToggleCollapse={onToggleCollapse}
        onSelectBibleVerse={vi.fn()}
      />,
    );
    expect(screen.getByRole("button", { name: /Louvores do Culto/ })).toHaveAttribute("title", "Expandir");
    expect(rows()).toEqual([]);
  });
});

describe("setlist import", () => {
  it("imports the trimmed id, shows what was not found, and tells a failure until typing", async () => {
    shell.mockCommand("import_setlist", (a) => {
      if (a.setlistId === "culto-1") return { songs: [], notFoundTitles: ["Inexistente", "Outra"] };
      throw "Setlist não encontrado";
    });
    renderPanel("songs");
    const user = userEvent.setup();
    const field = screen.getByPlaceholderText("ID da lista");
    const button = screen.getByRole("button", { name: "Importar" });
    await user.type(field, "   ");
    expect(button).toBeDisabled();

    await user.type(field, "nope");
    await user.click(button);
    expect(await screen.findByRole("alert")).toHaveTextContent("Erro ao importar lista. Verifique o ID.");
    await user.type(field, "x");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();

    await user.clear(field);
    await user.type(field, " culto-1 ");
    await user.click(button);
    await waitFor(() => expect(field).toHaveValue(""));
    expect(shell.callsOf("import_setlist").at(-1)).toEqual({ setlistId: "culto-1" });
    expect(screen.getByText("Louvores não encontrados:")).toBeInTheDocument();
    expect(screen.getByText("Inexistente")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Fechar aviso" }));
    expect(screen.queryByText("Louvores não encontrados:")).not.toBeInTheDocument();
  });

  it("shows that an import runs", async () => {
    let finish!: (v: unknown) => void;
    shell.mockCommand("import_setlist", () => new Promise((r) => (finish = r)));
    renderPanel("songs");
    const user = userEvent.setup();
    await user.type(screen.getByPlaceholderText("ID da lista"), "c");
    await user.click(screen.getByRole("button", { name: "Importar" }));
    const busy = screen.getByRole("button", { name: "Importando..." });
    expect(busy).toBeDisabled();
    expect(busy).toHaveAttribute("aria-busy", "true");
    await act(async () => finish({ songs: [song(1)], notFoundTitles: [] }));
    expect(labels()).toEqual(["Canção 1"]);
  });
});
