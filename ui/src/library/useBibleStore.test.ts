import { beforeEach, describe, expect, it } from "vitest";
import { useBibleStore } from "./useBibleStore";
import type { BibleItem } from "./types";

const verse = (title: string): BibleItem => ({ title, content: `[${title}]\n1. texto`, collection: "Bíblia" });
const [a, b, c] = [verse("Salmos 23:1"), verse("Salmos 23:4"), verse("João 3:16")];
const initial = useBibleStore.getState();
const titles = () => useBibleStore.getState().biblePlaylist.map((e) => e.title);

describe("useBibleStore", () => {
  beforeEach(() => useBibleStore.setState(initial, true));

  it("starts with nothing chosen, at slide -1, with an empty list", () => {
    expect(useBibleStore.getState()).toMatchObject({
      selectedBibleSong: null,
      activeBibleSlideIndex: -1,
      biblePlaylist: [],
    });
  });

  it("choosing an item starts it at its first slide; the index then moves alone", () => {
    const store = useBibleStore.getState();
    store.setActiveBibleSlideIndex(5);
    store.setSelectedBibleSong(a);
    expect(useBibleStore.getState()).toMatchObject({ selectedBibleSong: a, activeBibleSlideIndex: 0 });
    useBibleStore.getState().setActiveBibleSlideIndex(3);
    expect(useBibleStore.getState()).toMatchObject({ selectedBibleSong: a, activeBibleSlideIndex: 3 });
  });

  it("appends duplicates and removes by position", () => {
    const store = useBibleStore.getState();
    store.addToBiblePlaylist(a);
    store.addToBiblePlaylist(b);
    store.addToBiblePlaylist(a);
    expect(titles()).toEqual(["Salmos 23:1", "Salmos 23:4", "Salmos 23:1"]);
    // The very objects stay in the list: the service list marks its row by identity.
    expect(useBibleStore.getState().biblePlaylist[2]).toBe(a);
    store.removeFromBiblePlaylist(0);
    expect(titles()).toEqual(["Salmos 23:4", "Salmos 23:1"]);
    store.removeFromBiblePlaylist(7);
    store.removeFromBiblePlaylist(-1);
    expect(titles()).toEqual(["Salmos 23:4", "Salmos 23:1"]);
  });

  it.each<[string, number, number, string[]]>([
    ["down by one", 0, 1, ["Salmos 23:4", "Salmos 23:1", "João 3:16"]],
    ["up by one", 2, 1, ["Salmos 23:1", "João 3:16", "Salmos 23:4"]],
    ["first to last", 0, 2, ["Salmos 23:4", "João 3:16", "Salmos 23:1"]],
    ["last to first", 2, 0, ["João 3:16", "Salmos 23:1", "Salmos 23:4"]],
    ["onto itself", 1, 1, ["Salmos 23:1", "Salmos 23:4", "João 3:16"]],
    ["to before the start", 0, -1, ["Salmos 23:1", "Salmos 23:4", "João 3:16"]],
    ["to past the end", 2, 3, ["Salmos 23:1", "Salmos 23:4", "João 3:16"]],
    ["from past the end", 3, 0, ["Salmos 23:1", "Salmos 23:4", "João 3:16"]],
    ["from before the start", -1, 1, ["Salmos 23:1", "Salmos 23:4", "João 3:16"]],
  ])("moves %s", (_case, from, to, expected) => {
    const store = useBibleStore.getState();
    [a, b, c].forEach(store.addToBiblePlaylist);
    store.moveSongInBiblePlaylist(from, to);
    expect(titles()).toEqual(expected);
  });
});
