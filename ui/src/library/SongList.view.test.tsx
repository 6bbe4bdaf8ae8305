import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as shell from "@/test/shell-mock";
import { song } from "@/test/songs";
import { SongList } from "./SongList";
import { useSongsStore } from "./useSongsStore";

beforeEach(() => {
  useSongsStore.setState(useSongsStore.getInitialState(), true);
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const searches = () => shell.callsOf("search_songs").map((a) => [a.query, a.category]);

describe("SongList", () => {
  it("searches 300 ms after mounting and after the last change of the box or the chip", async () => {
    render(<SongList />);
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(searches()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(searches()).toEqual([["", "Todas"]]);

    const box = screen.getByRole("textbox", { name: "Buscar louvor" });
    fireEvent.change(box, { target: { value: "a" } });
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.change(box, { target: { value: "am" } });
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.click(screen.getByRole("button", { name: "CIA" }));
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(searches()).toHaveLength(1);
    expect(screen.getByRole("button", { name: "CIA" })).toHaveAttribute("aria-pressed", "true");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(searches()).toEqual([
      ["", "Todas"],
      ["am", "CIA"],
    ]);

    fireEvent.click(screen.getByRole("button", { name: "Limpar busca" }));
    expect(box).toHaveValue("");
    expect(box).toHaveFocus();
  });

  it("keeps a paste made while earlier searches are in flight, and searches it once they answer", async () => {
    const held: Array<() => void> = [];
    shell.mockCommand(
      "search_songs",
      (args) =>
        new Promise((resolve) => held.push(() => resolve({ songs: [song(1, String(args.query))], total_count: 250 }))),
    );
    render(<SongList />);
    await act(() => vi.advanceTimersByTimeAsync(300));
    const refresh = useSongsStore.getState().searchSongs("", "Todas", { track: false });
    expect(searches()).toEqual([
      ["", "Todas"],
      ["", "Todas"],
    ]);

    const box = screen.getByRole("textbox", { name: "Buscar louvor" });
    fireEvent.change(box, { target: { value: "cancao" } });
    await act(async () => {
      held.splice(0).forEach((answer) => answer());
      await refresh;
    });
    expect(useSongsStore.getState().searchResults[0].title).toBe("");
    expect(box).toHaveValue("cancao");
    expect(useSongsStore.getState().searchQuery).toBe("cancao");

    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(searches().at(-1)).toEqual(["cancao", "Todas"]);
    await act(async () => held.splice(0).forEach((answer) => answer()));
    expect(box).toHaveValue("cancao");
    expect(useSongsStore.getState().appliedSearchQuery).toBe("cancao");
  });

  it.each([
    [100, 250, "Exibindo 100 de 250 louvores"],
    [250, 250, "250 louvores"],
    [1, 1, "1 louvor"],
    [0, 0, "0 louvores"],
  ])("counts %i loaded of %i as %j", (loaded, total, line) => {
    useSongsStore.setState({
      searchResults: Array.from({ length: loaded }, (_, i) => song(i + 1)),
      searchTotalCount: total,
      searchHasMore: loaded < total,
    });
    render(<SongList />);
    expect(screen.getByText(line)).toBeInTheDocument();
    expect(screen.queryByText("Nenhum louvor encontrado.") !== null).toBe(total === 0);
  });
});
