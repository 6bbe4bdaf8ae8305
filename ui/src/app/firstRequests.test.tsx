import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import * as shell from "@/test/shell-mock";
import { sendEarly } from "@/shell/early";
import { songPageArgs } from "@/library/songPages";
import { allCategories } from "@/library/types";
import { useSongsStore } from "@/library/useSongsStore";
import { useUiStore } from "@/frame/useUiStore";
import { ErrorBoundary } from "@/frame/ErrorBoundary";
import { useBootstrapStore } from "./useBootstrapStore";
import { lazyPane } from "./lazyPane";

describe("requests sent with the first script", () => {
  it("the boot takes their answers instead of asking again, and only once", async () => {
    shell.mockCommand("search_songs", () => ({ songs: [], total_count: 7 }));
    sendEarly("init_database");
    sendEarly("search_songs", songPageArgs("", allCategories, 0));
    await useBootstrapStore.getState().initializeStore();
    expect(shell.callsOf("init_database")).toHaveLength(1);
    expect(shell.callsOf("search_songs")).toHaveLength(1);
    expect(useSongsStore.getState().searchTotalCount).toBe(7);
    // The same search later asks the back end again.
    await useSongsStore.getState().searchSongs("", allCategories);
    expect(shell.callsOf("search_songs")).toHaveLength(2);
  });

  it("a request that failed early fails the boot's step as a late one would", async () => {
    useUiStore.setState({ isInitialized: false });
    shell.mockCommand("init_database", () => Promise.reject("banco indisponível"));
    sendEarly("init_database");
    await useBootstrapStore.getState().initializeStore();
    expect(shell.callsOf("init_database")).toHaveLength(1);
    // The window still opens, with the stores' defaults.
    expect(useUiStore.getState().isInitialized).toBe(true);
  });
});

describe("lazyPane", () => {
  function Hello({ name }: { name: string }) {
    return <p>Olá, {name}</p>;
  }

  it("draws nothing until its code is in, then the pane; once in, at once", async () => {
    let release: (c: typeof Hello) => void = () => {};
    const Pane = lazyPane(() => new Promise<typeof Hello>((r) => (release = r)));
    const first = render(<Pane name="Ana" />);
    expect(first.container).toBeEmptyDOMElement();
    await act(async () => release(Hello));
    expect(screen.getByText("Olá, Ana")).toBeInTheDocument();
    first.unmount();
    render(<Pane name="Bia" />);
    expect(screen.getByText("Olá, Bia")).toBeInTheDocument();
  });

  it("a code that cannot be read is the page's error; a later use reads it again", async () => {
    let attempts = 0;
    const Pane = lazyPane(() => {
      attempts += 1;
      return attempts === 1 ? Promise.reject(new Error("falha ao ler")) : Promise.resolve(Hello);
    });
    const quiet = console.error;
    console.error = () => {};
    try {
      render(
        <ErrorBoundary>
          <Pane name="Ana" />
        </ErrorBoundary>,
      );
      expect(await screen.findByText(/falha ao ler/)).toBeInTheDocument();
    } finally {
      console.error = quiet;
    }
    await act(() => Pane.preload());
    render(<Pane name="Caio" />);
    expect(screen.getByText("Olá, Caio")).toBeInTheDocument();
    expect(attempts).toBe(2);
  });
});
