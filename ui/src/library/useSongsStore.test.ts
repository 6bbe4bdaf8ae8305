import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as shell from "@/test/shell-mock";
import { useSongsStore } from "./useSongsStore";
import { song } from "@/test/songs";

const library = Array.from({ length: 250 }, (_, i) => song(i + 1));

// search_songs over `library`, paged as the back end pages.
function serveLibrary() {
  shell.mockCommand("search_songs", (a) => {
    const offset = Number(a.offset);
    return { songs: library.slice(offset, offset + Number(a.limit)), total_count: library.length };
  });
}

// A command whose answers the test releases by hand, in any order.
function deferred(cmd: string) {
  const pending: Array<{ args: Record<string, unknown>; answer: (v: unknown) => void; fail: (e: unknown) => void }> =
    [];
  shell.mockCommand(
    cmd,
    (args) =>
      new Promise((answer, fail) => {
        pending.push({ args, answer, fail });
      }),
  );
  return pending;
}

const store = () => useSongsStore.getState();
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  useSongsStore.setState(useSongsStore.getInitialState(), true);
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => consoleError.mockRestore());

const errors = () =>
  shell
    .sentEvents()
    .filter((e) => e.eventType === "error")
    .map((e) => e.payload);

describe("library list", () => {
  it("pages 100 at a time over the applied query and category", async () => {
    serveLibrary();
    await store().searchSongs("canção", "Avulsos");
    expect(store()).toMatchObject({
      searchTotalCount: 250,
      searchOffset: 100,
      searchHasMore: true,
      appliedSearchQuery: "canção",
      appliedCategory: "Avulsos",
    });
    store().setSearchQuery("outra");
    await store().loadMoreSongs();
    await store().loadMoreSongs();
    expect(store().searchResults.map((s) => s.id)).toEqual(library.map((s) => s.id));
    expect(store()).toMatchObject({ searchOffset: 250, searchHasMore: false, isLoadingMore: false });
    await store().loadMoreSongs();
    const pages = shell.callsOf("search_songs");
    expect(pages.map((a) => [a.query, a.category, a.limit, a.offset])).toEqual([
      ["canção", "Avulsos", 100, 0],
      ["canção", "Avulsos", 100, 100],
      ["canção", "Avulsos", 100, 200],
    ]);
    expect(shell.loggedActions().filter((a) => a.action === "songs_load_more")).toHaveLength(2);
  });

  it.each([
    ["a query", "amor", { track: undefined }, true],
    ["tracking off", "amor", { track: false }, false],
    ["a blank query", "   ", {}, false],
  ])("sends search_performed for %s: %j", async (_case, query, options, sent) => {
    serveLibrary();
    await store().searchSongs(query, "Todas", options as { track?: boolean });
    const events = shell.sentEvents().filter((e) => e.eventType === "search_performed");
    expect(events).toEqual(
      sent ? [{ eventType: "search_performed", payload: { query, category: "Todas", results: 250 } }] : [],
    );
    expect(shell.callsOf("search_songs")[0].query).toBe(query);
  });

  it("keeps the list when a search fails, and clears the loading flag when a page fails", async () => {
    serveLibrary();
    await store().searchSongs("", "Todas");
    shell.mockCommand("search_songs", () => {
      throw "Erro ao acessar banco: x";
    });
    await store().searchSongs("nova", "CIA");
    expect(store()).toMatchObject({ searchOffset: 100, appliedSearchQuery: "", appliedCategory: "Todas" });
    await store().loadMoreSongs();
    expect(store()).toMatchObject({ searchOffset: 100, isLoadingMore: false, searchHasMore: true });
    expect(errors()).toEqual([
      { source: "store.searchSongs", message: "Erro ao acessar banco: x" },
      { source: "store.loadMoreSongs", message: "Erro ao acessar banco: x" },
    ]);
    expect(consoleError.mock.calls.map((c: unknown[]) => c[0])).toEqual([
      "Erro ao buscar louvores:",
      "Erro ao carregar mais louvores:",
    ]);
  });

  it("drops an older search that answers last", async () => {
    const pending = deferred("search_songs");
    const first = store().searchSongs("a", "Todas");
    const second = store().searchSongs("ab", "Todas");
    pending[1].answer({ songs: [song(2)], total_count: 1 });
    await second;
    pending[0].answer({ songs: [song(1)], total_count: 1 });
    await first;
    expect(store().searchResults.map((s) => s.id)).toEqual([2]);
    expect(store().appliedSearchQuery).toBe("ab");
  });

  it("drops a page of an older search and still clears the loading flag", async () => {
    serveLibrary();
    await store().searchSongs("", "Todas");
    const pending = deferred("search_songs");
    const page = store().loadMoreSongs();
    expect(store().isLoadingMore).toBe(true);
    await store().loadMoreSongs(); // guarded: one page at a time
    const search = store().searchSongs("novo", "Todas");
    pending[1].answer({ songs: [song(900)], total_count: 1 });
    await search;
    pending[0].answer({ songs: library.slice(100, 200), total_count: 250 });
    await page;
    expect(store().searchResults.map((s) => s.id)).toEqual([900]);
    expect(store()).toMatchObject({ isLoadingMore: false, searchHasMore: false, searchOffset: 1 });
    expect(pending).toHaveLength(2);
  });
});

// A next page asked after a search was sent, but before it answered, belongs to the list shown
// then: whichever answers first, the new list holds only the search's rows.
describe.each([
  {
    list: "library",
    search: (q: string) => store().searchSongs(q, "Todas"),
    more: () => store().loadMoreSongs(),
    rows: () => store().searchResults,
    state: () => ({ count: store().searchTotalCount, offset: store().searchOffset, loading: store().isLoadingMore }),
  },
  {
    list: "editor",
    search: (q: string) => store().searchEditorSongs(q, "Todas"),
    more: () => store().loadMoreEditorSongs(),
    rows: () => store().editorSearchResults,
    state: () => ({
      count: store().editorSearchTotalCount,
      offset: store().editorSearchOffset,
      loading: store().editorIsLoadingMore,
    }),
  },
])("a page of the $list list asked while a search is on its way", ({ search, more, rows, state }) => {
  it.each([
    ["the search answers first", [0, 1]],
    ["the page answers first", [1, 0]],
  ])("is not put into the new list: %s", async (_case, order) => {
    serveLibrary();
    await search("");
    expect(rows()).toHaveLength(100);
    const pending = deferred("search_songs");
    const searched = search("zz");
    const paged = more();
    expect(pending.map((p) => [p.args.query, p.args.offset])).toEqual([
      ["zz", 0],
      ["", 100],
    ]);
    const answers = [
      () => pending[0].answer({ songs: [song(900)], total_count: 1 }),
      () => pending[1].answer({ songs: library.slice(100, 200), total_count: 250 }),
    ];
    for (const i of order) {
      answers[i]();
      await (i === 0 ? searched : paged);
    }
    expect(rows().map((s) => s.id)).toEqual([900]);
    expect(state()).toEqual({ count: 1, offset: 1, loading: false });
  });
});

describe("editor list", () => {
  it("is separate from the library list, silent, and drops late answers", async () => {
    const pending = deferred("search_songs");
    const first = store().searchEditorSongs("a", "CIA");
    const second = store().searchEditorSongs("ab", "CIA");
    pending[1].answer({ songs: [song(2)], total_count: 150 });
    await second;
    pending[0].answer({ songs: [song(1)], total_count: 1 });
    await first;
    expect(store()).toMatchObject({
      editorSearchTotalCount: 150,
      editorSearchHasMore: true,
      editorAppliedQuery: "ab",
      editorAppliedCategory: "CIA",
      searchResults: [],
    });
    const more = store().loadMoreEditorSongs();
    expect(pending[2].args).toMatchObject({ query: "ab", category: "CIA", offset: 1 });
    pending[2].fail("falhou");
    await more;
    expect(store().editorIsLoadingMore).toBe(false);
    expect(shell.sentEvents().map((e) => [e.eventType, (e.payload as { source?: string })?.source])).toEqual([
      ["error", "store.loadMoreEditorSongs"],
    ]);
    expect(shell.loggedActions()).toEqual([]);
  });
});

describe("selection", () => {
  it.each([
    ["Todas", true],
    ["Coletânea", true],
    ["CIA", false],
  ])("choosing %s keeps a Coletânea song: %j", (category, kept) => {
    const chosen = song(1, "Rude Cruz", { collection: "Coletânea" });
    store().setSelectedSong(chosen);
    store().setActiveSlideIndex(3);
    store().setSelectedCategory(category);
    expect(store().selectedSong).toBe(kept ? chosen : null);
    expect(store().activeSlideIndex).toBe(3);
  });

  it("logs a chosen song and starts at its first slide", () => {
    store().setSelectedSong(song(1));
    store().setSelectedSong(null);
    expect(store().activeSlideIndex).toBe(0);
    expect(shell.loggedActions()).toEqual([
      { action: "select_song", details: { title: "Canção 1", collection: "Avulsos" } },
    ]);
  });
});

describe("service list", () => {
  it("adds a song once, removes by position and ignores moves outside the list", () => {
    const [a, b, c] = [song(1), song(2), song(3)];
    store().addToPlaylist(a);
    store().addToPlaylist(b);
    store().addToPlaylist({ ...a, title: "copy" });
    store().addToPlaylist(c);
    expect(shell.sentEvents().filter((e) => e.eventType === "playlist_item_added")).toHaveLength(3);
    store().moveSongInPlaylist(2, 0);
    expect(store().playlist).toEqual([c, a, b]);
    for (const to of [-1, 3]) store().moveSongInPlaylist(0, to);
    expect(store().playlist).toEqual([c, a, b]);
    store().removeFromPlaylist(1);
    store().removeFromPlaylist(7);
    expect(store().playlist).toEqual([c, b]);
    expect(shell.loggedActions().filter((l) => l.action === "remove_from_playlist")).toEqual([
      { action: "remove_from_playlist", details: { title: "Canção 1" } },
    ]);
  });

  it.each([
    ["a doubled song not yet listed", [], [song(2), song(2)], 2],
    ["songs already listed", [song(1), song(2)], [song(2), song(1)], 0],
  ])("imports %s", async (_case, before, answer, added) => {
    useSongsStore.setState({ playlist: before });
    shell.mockCommand("import_setlist", () => ({ songs: answer, notFoundTitles: ["X"] }));
    const result = await store().importSetlist("culto-1");
    expect(result).toEqual({ addedCount: added, notFoundTitles: ["X"] });
    expect(store().playlist).toHaveLength(before.length + added);
    expect(
      shell
        .sentEvents()
        .filter((e) => e.eventType === "setlist_imported")
        .map((e) => e.payload),
    ).toEqual([{ setlistId: "culto-1", total: answer.length, added, notFound: 1 }]);
    expect(shell.loggedActions()[0]).toEqual({ action: "import_setlist", details: { setlistId: "culto-1" } });
  });

  it("reports a failed import and throws it on", async () => {
    shell.mockCommand("import_setlist", () => {
      throw "Setlist não encontrado";
    });
    await expect(store().importSetlist("x")).rejects.toBe("Setlist não encontrado");
    expect(errors()).toEqual([{ source: "store.importSetlist", message: "Setlist não encontrado" }]);
  });
});

describe("saving songs", () => {
  const collections = [{ name: "CIA", song_count: 1 }];
  beforeEach(() => {
    serveLibrary();
    shell.mockCommand("init_database", () => ({ collections, settings: {}, lastSyncAt: null, autoSyncEnabled: true }));
  });

  it("adds with the trimmed title, refreshes the list untracked and the collections", async () => {
    shell.mockCommand("add_song", () => 5);
    useSongsStore.setState({ searchQuery: "amor", selectedCategory: "CIA" });
    expect(await store().addSongToCollection("  AMOR ", "L", "CIA")).toEqual({ success: true, duplicate: false });
    expect(shell.callsOf("add_song")).toEqual([{ title: "AMOR", content: "L", collectionName: "CIA", number: null }]);
    expect(shell.callsOf("search_songs")).toEqual([{ query: "amor", category: "CIA", limit: 100, offset: 0 }]);
    expect(store().collections).toEqual(collections);
    expect(shell.sentEvents()).toEqual([]);
  });

  it.each([["Já existe um louvor com o título 'AMOR' nesta coleção"], ["UNIQUE constraint: DUPLICATE key"]])(
    "tells a duplicate (%s) without a console error",
    async (text) => {
      shell.mockCommand("add_song", () => {
        throw text;
      });
      shell.mockCommand("update_song", () => {
        throw text;
      });
      expect(await store().addSongToCollection(" AMOR ", "L", "CIA", 3)).toEqual({
        success: false,
        duplicate: true,
        existingTitle: "AMOR",
      });
      expect(await store().updateSong(1, { title: "AMOR", content: "L", collection: "CIA" })).toEqual({
        success: false,
        duplicate: true,
      });
      expect(consoleError).not.toHaveBeenCalled();
      expect(errors()).toEqual([]);
    },
  );

  it("reports any other failure with its text", async () => {
    shell.mockCommand("add_song", () => {
      throw "Erro ao acessar banco: disco cheio";
    });
    shell.mockCommand("update_song", () => {
      throw "Louvor não encontrado";
    });
    expect(await store().addSongToCollection("A", "L", "CIA")).toEqual({
      success: false,
      duplicate: false,
      error: "Erro ao acessar banco: disco cheio",
    });
    expect(await store().updateSong(1, { title: "A", content: "L", collection: "CIA" })).toEqual({
      success: false,
      error: "Louvor não encontrado",
    });
    expect(errors().map((e) => (e as { source: string }).source)).toEqual(["store.addSong", "store.updateSong"]);
  });

  it("still succeeds when only the refresh after the save fails", async () => {
    shell.mockCommand("add_song", () => 5);
    shell.mockCommand("update_song", () => null);
    shell.mockCommand("search_songs", () => {
      throw "busca falhou";
    });
    shell.mockCommand("init_database", () => {
      throw "init falhou";
    });
    expect(await store().addSongToCollection("A", "L", "CIA")).toEqual({ success: true, duplicate: false });
    expect(await store().updateSong(1, { title: "A", content: "L", collection: "CIA" })).toEqual({ success: true });
    expect(errors()).toEqual([
      { source: "store.searchSongs", message: "busca falhou" },
      { source: "store.addSong", message: "init falhou" },
      { source: "store.searchSongs", message: "busca falhou" },
      { source: "store.updateSong", message: "init falhou" },
    ]);
  });

  it("patches the edited entry of the editor list, keeping its number when none is given", async () => {
    shell.mockCommand("update_song", () => null);
    useSongsStore.setState({ editorSearchResults: [song(1, "OLD", { number: 9 }), song(2)] });
    await store().updateSong(1, { title: "  NEW ", content: "C", collection: "CIA" });
    expect(shell.callsOf("update_song")).toEqual([
      { id: 1, newTitle: "NEW", content: "C", collectionName: "CIA", number: null },
    ]);
    expect(store().editorSearchResults[0]).toMatchObject({ title: "NEW", content: "C", collection: "CIA", number: 9 });
    await store().updateSong(1, { title: "NEW", content: "C", collection: "CIA" }, 4);
    expect(store().editorSearchResults[0].number).toBe(4);
    expect(store().editorSearchResults[1]).toEqual(song(2));
  });
});
