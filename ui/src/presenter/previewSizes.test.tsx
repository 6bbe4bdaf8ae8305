import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as shell from "@/test/shell-mock";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { ProjectionView } from "@/projection/ProjectionView";
import { buildSlidePayload, type IncomingSlide, type OutgoingSlide } from "@/projection/slide";
import { FrozenPreview } from "./FrozenPreview";
import { LivePreview } from "./LivePreview";

const item = { title: "Castelo Forte", content: "CASTELO FORTE", collection: "Avulsos" };
const slides = ["CASTELO FORTE É NOSSO DEUS<br />ESPADA E BOM ESCUDO"];
const initialLook = useAppearanceStore.getState();

/** The slide as the back end hands it to the projection page: the same fields, in snake case. */
function delivered(slide: OutgoingSlide): IncomingSlide {
  const fields: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(slide)) {
    fields[key.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`)] = value;
  }
  return fields as unknown as IncomingSlide;
}

/** The sizes the projection page draws the slide at: title and text boxes. */
async function pageSizes(slide: OutgoingSlide): Promise<{ title?: string; text: string }> {
  shell.mockCommand("get_current_slide", () => delivered(slide));
  render(<ProjectionView />);
  await waitFor(() => expect(shell.callsOf("get_current_slide")).toHaveLength(1));
  await act(async () => {});
  const sizes = {
    title: screen.queryByTestId("projection-title")?.style.fontSize,
    text: screen.getByTestId("projection-content").style.fontSize,
  };
  cleanup();
  return sizes;
}

const stage = { aspectRatio: "16 / 9", monitorWidth: 1920, monitorHeight: 1080 };

beforeEach(() => {
  useAppearanceStore.setState(initialLook, true);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.stubGlobal("requestAnimationFrame", () => 0);
  vi.stubGlobal("cancelAnimationFrame", () => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("PV1 the previews and the projection page draw each size alike", () => {
  it.each([
    { titleSize: 32, lyricsSize: 72, subtitleSize: 40 },
    { titleSize: 5, lyricsSize: 7.5, subtitleSize: 6.6 },
    { titleSize: 0, lyricsSize: 0, subtitleSize: 0 },
    { titleSize: 1e-300, lyricsSize: 1e-300, subtitleSize: 1e-300 },
    { titleSize: 1e6, lyricsSize: 1e308, subtitleSize: 1e6 },
  ])("title $titleSize, text $lyricsSize, subtitles $subtitleSize", async ({ titleSize, lyricsSize, subtitleSize }) => {
    const look = useAppearanceStore.getState();
    look.setSongTitleSize(titleSize);
    look.setSongLyricsSize(lyricsSize);
    look.setSubtitleFontSize(subtitleSize);

    // Default mode: the live preview against the page.
    const page = await pageSizes(buildSlidePayload(item, slides, 0, useAppearanceStore.getState())!);
    render(
      <LivePreview
        selectedSong={item}
        activeSlideIndex={0}
        slides={slides}
        isProjecting
        isFrozen={false}
        projectionMode="default"
        songBackground=""
        songBodyBackground=""
        bibleBackground=""
        {...stage}
      />,
    );
    const live = within(screen.getByTestId("live-preview"));
    expect(live.getByTestId("preview-title").style.fontSize).toBe(page.title);
    expect(live.getByTestId("preview-content").style.fontSize).toBe(page.text);
    cleanup();

    // Subtitle mode: the one size sent with the slide, in the frozen preview against the page.
    look.setProjectionMode("subtitle");
    const subtitlePage = await pageSizes(buildSlidePayload(item, slides, 0, useAppearanceStore.getState())!);
    render(
      <FrozenPreview
        frozenContent={{
          type: "slide",
          content: slides[0],
          title: "",
          background: "",
          itemType: "song",
          titleColor: "",
          lyricsColor: "",
          projectionMode: "subtitle",
          subtitleFontSize: subtitleSize,
        }}
        {...stage}
      />,
    );
    const frozen = within(screen.getByTestId("frozen-preview"));
    expect(frozen.getByTestId("preview-content").style.fontSize).toBe(subtitlePage.text);
    // Every size drawn is one the page's range holds.
    for (const size of [page.title, page.text, subtitlePage.text]) {
      expect(parseFloat(size!)).toBeGreaterThanOrEqual(8);
      expect(parseFloat(size!)).toBeLessThanOrEqual(2000);
    }
  });
});

describe("a title past what one slide holds", () => {
  it("is sent, previewed and drawn by the page as the same 3,000 characters", async () => {
    const song = { ...item, title: "Á".repeat(150_000) };
    const payload = buildSlidePayload(song, slides, 0, useAppearanceStore.getState())!;
    expect(payload.title).toBe(song.title.slice(0, 3000));
    shell.mockCommand("get_current_slide", () => delivered(payload));
    render(<ProjectionView />);
    await waitFor(() => expect(shell.callsOf("get_current_slide")).toHaveLength(1));
    await act(async () => {});
    const drawn = screen.getByTestId("projection-title").textContent;
    cleanup();
    render(
      <LivePreview
        selectedSong={song}
        activeSlideIndex={0}
        slides={slides}
        isProjecting
        isFrozen={false}
        projectionMode="default"
        songBackground=""
        songBodyBackground=""
        bibleBackground=""
        {...stage}
      />,
    );
    expect(within(screen.getByTestId("live-preview")).getByTestId("preview-title").textContent).toBe(payload.title);
    expect(drawn).toBe(payload.title);
  });
});
