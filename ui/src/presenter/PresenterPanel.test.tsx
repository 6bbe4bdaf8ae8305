import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { callsOf, mockCommand } from "@/test/shell-mock";
import { song } from "@/test/songs";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { useUiStore } from "@/frame/useUiStore";
import { useBibleStore } from "@/library/useBibleStore";
import { useSongsStore } from "@/library/useSongsStore";
import { PresenterPanel } from "./PresenterPanel";
import { projectionOwner, startProjection, stopProjection } from "@/projection/projectionScreen";
import { useProjectionStore } from "@/projection/useProjectionStore";

vi.mock("@/projection/projectionWindowManager", () => ({
  ensureProjectionWindow: async (monitor: string) => monitor,
  resetProjectionMonitor: () => {},
  knowsProjectionWindow: () => false,
  forgetProjectionWindow: () => {},
  resetProjectionWindow: async () => (await import("@/shell")).call("reset_projection_window"),
}));

// The projection monitor the tests project on.
const dummy1 = {
  name: "DUMMY1",
  label: "DUMMY1 (1920x1080)",
  width: 1920,
  height: 1080,
  scale_factor: 1,
  position_x: 1280,
  position_y: 0,
};

const initial = {
  look: useAppearanceStore.getState(),
  projection: useProjectionStore.getState(),
  songs: useSongsStore.getState(),
  bible: useBibleStore.getState(),
};

const threeStanzas = song(1, "Castelo Forte", {
  number: 123,
  content: "a\n\nb\n\nc",
  apiId: "a b/ç",
  isOverride: false,
});
const chapter = {
  title: "João 3",
  content: "[João 3:16]\n16. Porque Deus amou\n\n[João 3:17]\n17. Porque Deus enviou",
  collection: "Bíblia",
};

let observed: Array<(width: number) => void> = [];
class ObserverStub {
  constructor(private cb: ResizeObserverCallback) {}
  observe() {
    observed.push((width) =>
      this.cb([{ contentRect: { width } } as ResizeObserverEntry], this as unknown as ResizeObserver),
    );
  }
  unobserve() {}
  disconnect() {}
}

beforeEach(() => {
  observed = [];
  vi.stubGlobal("ResizeObserver", ObserverStub);
  useAppearanceStore.setState(initial.look, true);
  useProjectionStore.setState(initial.projection, true);
  useSongsStore.setState({ ...initial.songs, selectedSong: threeStanzas, activeSlideIndex: 0 });
  useBibleStore.setState(initial.bible, true);
  useUiStore.setState({ activeTab: "songs", selectedMonitor: null });
  mockCommand("get_monitors", () => []);
  mockCommand("project_slide", () => null);
  mockCommand("reset_projection_window", () => null);
  mockCommand("plugin:opener|open_url", () => null);
  mockCommand("close_projection", () => null);
});

afterEach(async () => {
  await stopProjection(projectionOwner() ?? "presenter");
});

describe("PresenterPanel", () => {
  it.each([
    [0, "Estrofe 1 de 3", "33%"],
    [1, "Estrofe 2 de 3", "67%"],
    [2, "Estrofe 3 de 3", "100%"],
  ])("slide %i shows %s and %s", async (index, position, percent) => {
    useSongsStore.setState({ activeSlideIndex: index });
    render(<PresenterPanel />);
    await act(async () => {});
    expect(screen.getByTestId("slide-position")).toHaveTextContent(position);
    expect(screen.getByTestId("slide-percent")).toHaveTextContent(percent);
  });

  it("without monitors: Carregando... and a 1920x1080 stage scaled to the box", async () => {
    render(<PresenterPanel />);
    await act(async () => {});
    expect(screen.getByRole("button", { name: "Exibir em" })).toHaveTextContent("Carregando...");
    act(() => observed.forEach((report) => report(480)));
    const stage = within(screen.getByTestId("live-preview")).getByTestId("preview-stage");
    expect(stage.style.width).toBe("1920px");
    expect(stage.style.height).toBe("1080px");
    expect(stage.style.transform).toBe("scale(0.25)");
    expect(screen.getByTestId("live-preview").style.aspectRatio).toBe("16 / 9");
  });

  it("without an item: the invitation and a disabled start", async () => {
    useSongsStore.setState({ selectedSong: null, activeSlideIndex: -1 });
    render(<PresenterPanel />);
    await act(async () => {});
    expect(screen.getByText("Selecione um louvor do culto")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Projetar (F5)" })).toBeDisabled();
  });

  it("an index outside the slides draws Tela Preta", async () => {
    useSongsStore.setState({ activeSlideIndex: -1 });
    render(<PresenterPanel />);
    await act(async () => {});
    expect(screen.getByText("Tela Preta")).toBeInTheDocument();
    expect(screen.getByText("Preview")).toBeInTheDocument();
  });

  it("on the song tab a click selects at once", async () => {
    render(<PresenterPanel />);
    await act(async () => {});
    const cards = screen.getAllByTestId("slide-card");
    expect(cards.map((c) => c.textContent)).toEqual(["AEstrofe 1", "BEstrofe 2", "CEstrofe 3"]);
    fireEvent.click(cards[2]);
    expect(useSongsStore.getState().activeSlideIndex).toBe(2);
    fireEvent.keyDown(cards[1], { key: " " });
    expect(useSongsStore.getState().activeSlideIndex).toBe(1);
  });

  it("on the Bible tab a double click adds the verse only; a single click selects after 250 ms", async () => {
    vi.useFakeTimers();
    try {
      useUiStore.setState({ activeTab: "bible" });
      useBibleStore.setState({ selectedBibleSong: chapter, activeBibleSlideIndex: 0 });
      render(<PresenterPanel />);
      await act(async () => {});
      const cards = screen.getAllByTestId("slide-card");
      expect(cards[1]).toHaveTextContent("Versículo 2");
      fireEvent.click(cards[1]);
      fireEvent.click(cards[1]);
      act(() => {
        vi.advanceTimersByTime(300);
      });
      expect(useBibleStore.getState().activeBibleSlideIndex).toBe(0);
      expect(useBibleStore.getState().biblePlaylist).toEqual([
        { title: "João 3:17", content: "[João 3:17]\n17. Porque Deus enviou", collection: "Bíblia" },
      ]);
      fireEvent.click(cards[1]);
      act(() => {
        vi.advanceTimersByTime(249);
      });
      expect(useBibleStore.getState().activeBibleSlideIndex).toBe(0);
      act(() => {
        vi.advanceTimersByTime(1);
      });
      expect(useBibleStore.getState().activeBibleSlideIndex).toBe(1);
      expect(screen.queryByText("Acessar no Cantrela.app")).toBeNull();
      expect(screen.queryByText("PADRÃO")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("the song page opens the site's address with the catalogue id encoded", async () => {
    render(<PresenterPanel />);
    await act(async () => {});
    await act(async () => fireEvent.click(screen.getByText("Acessar no Cantrela.app")));
    expect(callsOf("plugin:opener|open_url")).toEqual([{ url: "http://127.0.0.1:9/louvores/a%20b%2F%C3%A7" }]);
    expect(screen.getByText("127.0.0.1:9/louvores/a%20b%2F%C3%A7")).toBeInTheDocument();
  });

  it("a song without a catalogue id has no song page", async () => {
    useSongsStore.setState({ selectedSong: { ...threeStanzas, apiId: null } });
    render(<PresenterPanel />);
    await act(async () => {});
    expect(screen.queryByText("Acessar no Cantrela.app")).toBeNull();
  });

  it("projecting: AO VIVO, the moves, the frozen preview with today's font and the snapshot's colours", async () => {
    useUiStore.setState({ selectedMonitor: "DUMMY1" });
    mockCommand("get_monitors", () => [dummy1]);
    render(<PresenterPanel />);
    await act(async () => {});
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Projetar (F5)" })));
    expect(screen.getByText("AO VIVO")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Anterior/ })).toBeDisabled();
    expect(screen.getByRole("button", { name: "PADRÃO" })).toBeDisabled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Próximo/ })));
    expect(screen.getByTestId("slide-position")).toHaveTextContent("Estrofe 2 de 3");

    fireEvent.click(screen.getByRole("button", { name: "Congelar slide atual no telão" }));
    expect(screen.getByText("CONGELADO")).toBeInTheDocument();
    const frozen = () => within(screen.getByTestId("frozen-preview")).getByTestId("preview-content");
    const text = () => frozen().firstElementChild as HTMLElement;
    const colour = text().style.color;
    act(() => useAppearanceStore.setState({ songLyricsFont: "Serif", songLyricsColor: "#123456" }));
    expect(text().style.fontFamily).toBe("serif");
    expect(text().style.color).toBe(colour);
    expect(text().innerHTML).toBe("B");
    expect(screen.getByRole("button", { name: "Descongelar projeção" })).toHaveAttribute("aria-pressed", "true");
  });

  it("a frozen gallery picture shows on the song tab", async () => {
    mockCommand("get_monitors", () => [dummy1]);
    useUiStore.setState({ activeTab: "gallery", selectedMonitor: "DUMMY1" });
    startProjection("gallery", "DUMMY1");
    useUiStore.setState({ activeTab: "songs" });
    useProjectionStore.setState({
      isFrozen: true,
      frozenContent: { type: "image", title: "", imagePath: "/home/u/.cantrela/images/x.png" },
    });
    render(<PresenterPanel />);
    await act(async () => {});
    expect(screen.getByAltText("Congelado")).toHaveAttribute(
      "src",
      "asset://localhost/%2Fhome%2Fu%2F.cantrela%2Fimages%2Fx.png",
    );
  });
});
