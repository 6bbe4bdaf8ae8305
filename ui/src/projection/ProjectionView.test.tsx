import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as shell from "@/test/shell-mock";
import { ProjectionView } from "./ProjectionView";
import type { IncomingSlide } from "./slide";

const emitted = (name: string) =>
  shell
    .callsOf("plugin:event|emit")
    .filter((a) => a.event === name)
    .map((a) => a.payload);
const errorSources = () =>
  shell
    .sentEvents()
    .filter((e) => e.eventType === "error")
    .map((e) => (e.payload as { source: string }).source);

function song(extra: Partial<IncomingSlide> = {}): IncomingSlide {
  return {
    title: "123 - Castelo Forte",
    content: "CASTELO FORTE É NOSSO DEUS<br />ESPADA E BOM ESCUDO",
    background: "/backgrounds/bg-song.png",
    item_type: "song",
    title_size: 48,
    lyrics_size: 72,
    title_area: { top: 0, left: 0, width: 100, height: 15 },
    content_area: { top: 15, left: 0, width: 100, height: 85 },
    ...extra,
  };
}

/** Mounts the page and waits until it has fetched the current slide. */
async function mount(initial: IncomingSlide | null = null) {
  shell.mockCommand("get_current_slide", () => initial);
  const view = render(<ProjectionView />);
  await waitFor(() => expect(shell.callsOf("get_current_slide")).toHaveLength(1));
  await act(async () => {});
  return view;
}

async function send(payload: IncomingSlide) {
  await act(async () => {
    shell.deliverEvent("update_projection", payload);
  });
}

let logs: string[];
let frames: FrameRequestCallback[];

beforeEach(() => {
  logs = [];
  const record = (...args: unknown[]) => {
    logs.push(args.map((a) => (typeof a === "string" ? a : JSON.stringify(a))).join(" "));
  };
  vi.spyOn(console, "log").mockImplementation(record);
  vi.spyOn(console, "error").mockImplementation(record);
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
  vi.stubGlobal("cancelAnimationFrame", () => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

// Animation frames stay under the test's hand (a hidden view never runs them).
function useFakeTimeouts() {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
}

function runFrame() {
  const due = frames;
  frames = [];
  for (const cb of due) cb(0);
}

describe("mounting and the ready signal", () => {
  it("listens before it asks for the current slide, and announces readiness only after the answer", async () => {
    useFakeTimeouts();
    let answer!: (p: IncomingSlide | null) => void;
    shell.mockCommand("get_current_slide", () => new Promise((resolve) => (answer = resolve)));
    render(<ProjectionView />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    const order = shell.calls.map((c) => (c.cmd === "plugin:event|listen" ? `listen ${String(c.args.event)}` : c.cmd));
    expect(order.indexOf("listen update_projection")).toBeLessThan(order.indexOf("get_current_slide"));
    expect(emitted("projection-ready")).toEqual([]);

    await act(async () => {
      answer(null);
      await vi.advanceTimersByTimeAsync(199);
    });
    expect(emitted("projection-ready")).toEqual([]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(emitted("projection-ready")).toEqual([{}]);
    expect(logs).toContain("[projection] Componente montando...");
    expect(logs).toContain("[projection] Nenhum slide inicial disponível");
    expect(logs).toContain("[projection] Emitindo projection-ready (fallback timer)");
  });

  it.each([
    ["the second frame first", ["frame", "frame", "timer"], "após paint"],
    ["the timer first", ["timer", "frame", "frame"], "fallback timer"],
  ])("sends one ready signal when both routes fire: %s", async (_name, steps, reason) => {
    useFakeTimeouts();
    shell.mockCommand("get_current_slide", () => null);
    render(<ProjectionView />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    for (const step of steps) {
      await act(async () => {
        if (step === "frame") runFrame();
        else await vi.advanceTimersByTimeAsync(200);
      });
    }
    expect(emitted("projection-ready")).toEqual([{}]);
    expect(logs.filter((l) => l.startsWith("[projection] Emitindo projection-ready"))).toEqual([
      `[projection] Emitindo projection-ready (${reason})`,
    ]);
  });

  it("takes the current slide, over an update that came before the answer", async () => {
    let answer!: (p: IncomingSlide | null) => void;
    shell.mockCommand("get_current_slide", () => new Promise((resolve) => (answer = resolve)));
    render(<ProjectionView />);
    await waitFor(() => expect(shell.callsOf("get_current_slide")).toHaveLength(1));
    await send(song({ title: "Antes" }));
    expect(screen.getByTestId("projection-title")).toHaveTextContent("Antes");
    await act(async () => answer(song()));
    expect(screen.getByTestId("projection-title")).toHaveTextContent("123 - Castelo Forte");
    expect(logs).toContain("[projection] Slide inicial carregado: song title: 123 - Castelo Forte");
    expect(logs).toContain("[projection] Evento update_projection recebido: song title: Antes");
  });

  it("goes on without the current slide when asking fails", async () => {
    shell.mockCommand("get_current_slide", () => {
      throw "sem estado";
    });
    render(<ProjectionView />);
    await waitFor(() => expect(emitted("projection-ready")).toEqual([{}]));
    expect(logs).toContain("[projection] Erro ao carregar slide inicial: sem estado");
    expect(errorSources()).toEqual(["projection.initialSlide"]);
  });

  it("stops listening when torn down", async () => {
    const view = await mount();
    view.unmount();
    expect(shell.callsOf("plugin:event|unlisten")).toEqual([
      expect.objectContaining({ event: "update_projection" }),
      expect.objectContaining({ event: "projection-closed" }),
    ]);
  });

  it("draws a black window with the dark layer when there is nothing to show", async () => {
    await mount();
    const slide = screen.getByTestId("projection-slide");
    expect(slide).toHaveStyle({ backgroundColor: "#000000" });
    expect(slide.querySelector(".bg-black\\/30")).not.toBeNull();
    expect(screen.queryByTestId("projection-title")).toBeNull();
    expect(screen.getByTestId("projection-content")).toHaveTextContent("");
  });
});

describe("paint notice", () => {
  it("goes out for every payload with a token, repeats included, in the commit that fits the text", async () => {
    const seen: Array<{ token: unknown; fontSize: string; text: string }> = [];
    shell.mockCommand("plugin:event|emit", (args) => {
      if (args.event === "projection-painted") {
        const box = screen.getByTestId("projection-content");
        seen.push({
          token: (args.payload as { token: unknown }).token,
          fontSize: box.style.fontSize,
          text: box.textContent ?? "",
        });
      }
      return null;
    });
    await mount();
    // Without a background, nothing else is waited for.
    const plain = (extra: Partial<IncomingSlide>) => song({ background: null, ...extra });
    await send(plain({ token: 1 }));
    await send(plain({ token: 1, content: "SEGUNDA" }));
    await send(plain({ content: "SEM TOKEN" }));
    await send(plain({ token: 2, lyrics_size: 40, content: "TERCEIRA" }));
    expect(seen).toEqual([
      { token: 1, fontSize: "72px", text: "CASTELO FORTE É NOSSO DEUSESPADA E BOM ESCUDO" },
      { token: 1, fontSize: "72px", text: "SEGUNDA" },
      { token: 2, fontSize: "40px", text: "TERCEIRA" },
    ]);
  });

  it("only logs a failed notice", async () => {
    shell.mockCommand("plugin:event|emit", (args) => {
      if (args.event === "projection-painted") throw "fora do ar";
      return null;
    });
    await mount();
    await send(song({ token: 3, background: null }));
    await waitFor(() => expect(logs).toContain("[projection] Erro ao emitir projection-painted: fora do ar"));
    expect(errorSources()).toEqual([]);
  });
});

describe("keys", () => {
  it.each([
    ["Escape", true],
    ["ArrowRight", true],
    ["ArrowDown", true],
    ["ArrowLeft", true],
    ["ArrowUp", true],
    ["Enter", true],
    [" ", true],
    ["PageDown", true],
    ["PageUp", true],
    ["Tab", false],
    ["F5", false],
    ["F10", false],
    ["a", false],
  ])("%j forwarded: %s", async (key, forwarded) => {
    await mount();
    const event = new KeyboardEvent("keydown", { key, cancelable: true, shiftKey: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(forwarded);
    expect(emitted("projection-key-press")).toEqual(forwarded ? [{ key }] : []);
  });

  it("reports a key that cannot be sent", async () => {
    shell.mockCommand("plugin:event|emit", (args) => {
      if (args.event === "projection-key-press") throw "fora do ar";
      return null;
    });
    await mount();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    await waitFor(() => expect(errorSources()).toEqual(["projection.keyEmit"]));
    expect(logs).toContain("Erro ao emitir tecla da projeção: fora do ar");
  });

  it("stops listening to keys when torn down", async () => {
    const view = await mount();
    view.unmount();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(emitted("projection-key-press")).toEqual([]);
  });
});

describe("pictures", () => {
  let nextUrl: number;
  let revoked: string[];

  beforeEach(() => {
    nextUrl = 0;
    revoked = [];
    vi.stubGlobal(
      "URL",
      Object.assign(class extends URL {}, {
        createObjectURL: () => `blob:app://localhost/${++nextUrl}`,
        revokeObjectURL: (url: string) => revoked.push(url),
      }),
    );
    shell.mockCommand("plugin:fs|read_file", (args) => {
      if (String(args.path).includes("fora")) throw "Acesso negado";
      return "iVBORw0K";
    });
  });

  const picture = (n: number | string): IncomingSlide => ({
    title: "",
    content: "",
    item_type: "image",
    is_image: true,
    image_path: `/home/u/.cantrela/images/${n}.png`,
  });

  it("keeps 20 pictures, drops and revokes the oldest, and revokes all when torn down", async () => {
    const view = await mount();
    for (let n = 1; n <= 21; n++) {
      await send(picture(n));
      await waitFor(() => expect(screen.getByAltText("Projeção")).toHaveAttribute("src", `blob:app://localhost/${n}`));
      expect(revoked).toEqual(n <= 20 ? [] : ["blob:app://localhost/1"]);
    }
    // A hit is served from the cache, without a new read.
    await send(picture(5));
    await waitFor(() => expect(screen.getByAltText("Projeção")).toHaveAttribute("src", "blob:app://localhost/5"));
    expect(shell.callsOf("plugin:fs|read_file")).toHaveLength(21);
    view.unmount();
    expect(revoked.sort()).toEqual(Array.from({ length: 21 }, (_, i) => `blob:app://localhost/${i + 1}`).sort());
  });

  it("keeps the previous picture when one cannot be read", async () => {
    await mount();
    await send(picture(1));
    await waitFor(() => expect(screen.getByAltText("Projeção")).toHaveAttribute("src", "blob:app://localhost/1"));
    await send(picture("fora"));
    await waitFor(() => expect(errorSources()).toEqual(["projection.galleryImage"]));
    expect(screen.getByAltText("Projeção")).toHaveAttribute("src", "blob:app://localhost/1");
    expect(logs).toContain("[projection] Erro ao carregar imagem da galeria: Acesso negado");
  });

  it("draws the slide while the first picture loads, and clears the picture for other payloads", async () => {
    await mount();
    await send({ ...picture("fora") });
    await waitFor(() => expect(errorSources()).toEqual(["projection.galleryImage"]));
    expect(screen.getByTestId("projection-slide")).toBeInTheDocument();
    await send(picture(1));
    await waitFor(() => expect(screen.getByAltText("Projeção")).toBeInTheDocument());
    await send(song());
    expect(screen.queryByAltText("Projeção")).toBeNull();
  });

  describe("shown only once drawn", () => {
    beforeEach(() => {
      HTMLImageElement.prototype.decode = () => Promise.resolve();
    });
    afterEach(() => {
      delete (HTMLImageElement.prototype as Partial<HTMLImageElement>).decode;
    });
    const painted = () => emitted("projection-painted");
    const drawnPicture = () => screen.queryByAltText("Projeção");
    const sources = () => [...document.querySelectorAll("img")].map((img) => img.getAttribute("src"));

    it("asks to be shown once its own element has decoded it; a stop leaves nothing of it", async () => {
      await mount();
      await send({ ...picture(1), token: 1 });
      await waitFor(() => expect(drawnPicture()).toHaveAttribute("src", "blob:app://localhost/1"));
      expect(painted()).toEqual([]);
      await act(async () => {
        fireEvent.load(drawnPicture()!);
      });
      expect(painted()).toEqual([{ token: 1 }]);

      // The stop: the window hides and the page keeps nothing of the picture.
      await act(async () => {
        shell.deliverEvent("projection-closed", { reason: "hidden" });
      });
      expect(drawnPicture()).toBeNull();
      expect(sources()).not.toContain("blob:app://localhost/1");

      // The next picture is drawn alone, and the window is asked for only once it has decoded.
      await send({ ...picture(2), token: 2 });
      await waitFor(() => expect(drawnPicture()).toHaveAttribute("src", "blob:app://localhost/2"));
      expect(sources()).not.toContain("blob:app://localhost/1");
      expect(painted()).toEqual([{ token: 1 }]);
      await act(async () => {
        fireEvent.load(drawnPicture()!);
      });
      expect(painted()).toEqual([{ token: 1 }, { token: 2 }]);

      // The same picture again, once more stopped: from the cache, yet decoded anew before the notice.
      await act(async () => {
        shell.deliverEvent("projection-closed", { reason: "hidden" });
      });
      await send({ ...picture(2), token: 3 });
      await waitFor(() => expect(drawnPicture()).toHaveAttribute("src", "blob:app://localhost/2"));
      expect(painted()).toHaveLength(2);
      await act(async () => {
        fireEvent.load(drawnPicture()!);
      });
      expect(painted()).toEqual([{ token: 1 }, { token: 2 }, { token: 3 }]);
      expect(shell.callsOf("plugin:fs|read_file")).toHaveLength(2);
    });

    it("a picture that cannot be read or decoded is shown as the slide drawing, never as nothing", async () => {
      await mount();
      await send({ ...picture("fora"), token: 1 });
      await waitFor(() => expect(errorSources()).toEqual(["projection.galleryImage"]));
      expect(screen.getByTestId("projection-slide")).toBeInTheDocument();
      await waitFor(() => expect(painted()).toEqual([{ token: 1 }]));

      await send({ ...picture(1), token: 2 });
      await waitFor(() => expect(drawnPicture()).toHaveAttribute("src", "blob:app://localhost/1"));
      expect(painted()).toEqual([{ token: 1 }]);
      await act(async () => {
        fireEvent.error(drawnPicture()!);
      });
      expect(errorSources()).toEqual(["projection.galleryImage", "projection.galleryImage"]);
      expect(logs).toContain("[projection] Erro ao carregar imagem da galeria: a imagem não pôde ser decodificada");
      // Not the element that failed: the slide drawing, black under its shade.
      expect(drawnPicture()).toBeNull();
      expect(screen.getByTestId("projection-slide")).toBeInTheDocument();
      expect(painted()).toEqual([{ token: 1 }, { token: 2 }]);
    });

    it("a clock waits for its picture: decoded, or failed to be read", async () => {
      await mount();
      const clock = (bg: string, token: number): IncomingSlide => ({
        title: "",
        content: "10:30",
        item_type: "clock",
        clock_background: bg,
        token,
      });
      await send(clock("/home/u/.cantrela/clock-bg.png", 1));
      const clockPicture = () => screen.queryByTestId("projection-clock-picture");
      await waitFor(() => expect(clockPicture()).toHaveAttribute("src", "blob:app://localhost/1"));
      expect(painted()).toEqual([]);
      await act(async () => {
        fireEvent.load(clockPicture()!);
      });
      expect(painted()).toEqual([{ token: 1 }]);

      await send(clock("/tmp/fora.png", 2));
      await waitFor(() => expect(errorSources()).toEqual(["projection.clockBackground"]));
      expect(clockPicture()).toBeNull();
      await waitFor(() => expect(painted()).toEqual([{ token: 1 }, { token: 2 }]));
    });
  });

  it("draws a clock background from the cache it shares, and clears it when it cannot be read", async () => {
    await mount();
    const clock = (bg: string): IncomingSlide => ({
      title: "",
      content: "10:30",
      item_type: "clock",
      clock_background: bg,
    });
    await send(clock("/home/u/.cantrela/clock-bg.png"));
    const clockPicture = () => screen.queryByTestId("projection-clock-picture");
    await waitFor(() => expect(clockPicture()).toHaveAttribute("src", "blob:app://localhost/1"));
    await send(clock("/tmp/fora.png"));
    await waitFor(() => expect(errorSources()).toEqual(["projection.clockBackground"]));
    expect(logs).toContain("[projection] Erro ao carregar clock background: Acesso negado");
    expect(clockPicture()).toBeNull();
  });
});

describe("drawing", () => {
  const rect = (el: HTMLElement) => [el.style.top, el.style.left, el.style.width, el.style.height];

  it("draws a song: title rectangle, content rectangle, background and fonts", async () => {
    await mount(
      song({
        background: "/home/u/.cantrela/backgrounds/fundo.png",
        title_font: "Serif",
        title_weight: "semibold",
        lyrics_font: "Open Sans",
        lyrics_weight: "black",
        title_color: "#ff0000",
        lyrics_color: "#00ff00",
      }),
    );
    const title = screen.getByTestId("projection-title");
    expect(rect(title)).toEqual(["0%", "0%", "100%", "15%"]);
    expect(title.style.fontSize).toBe("48px");
    const titleText = title.firstElementChild as HTMLElement;
    expect(titleText).toHaveClass("uppercase");
    expect(titleText.style.fontFamily).toBe("serif");
    expect(titleText.style.fontWeight).toBe("600");
    expect(titleText.style.color).toBe("rgb(255, 0, 0)");
    const content = screen.getByTestId("projection-content");
    expect(rect(content)).toEqual(["15%", "0%", "100%", "85%"]);
    expect(content.style.fontSize).toBe("72px");
    const text = content.firstElementChild as HTMLElement;
    expect(text.innerHTML).toBe("CASTELO FORTE É NOSSO DEUS<br>ESPADA E BOM ESCUDO");
    expect(text).toHaveClass("uppercase", "text-left");
    expect(text.style.fontFamily).toBe('"Open Sans", sans-serif');
    expect(text.style.fontWeight).toBe("900");
    expect(screen.getByTestId("projection-background")).toHaveAttribute(
      "src",
      "asset://localhost/%2Fhome%2Fu%2F.cantrela%2Fbackgrounds%2Ffundo.png",
    );
  });

  it.each([
    [
      "a song without rectangles",
      song({ title_area: null, content_area: null }),
      ["0%", "0%", "100%", "11%"],
      ["11%", "0%", "100%", "89%"],
    ],
    [
      "a later song slide",
      song({ title: "", lyrics_area: { top: 5, left: 5, width: 90, height: 90 } }),
      null,
      ["5%", "5%", "90%", "90%"],
    ],
    ["a later song slide without rectangles", song({ title: "" }), null, ["0%", "0%", "100%", "100%"]],
    [
      "a song slide past the screen's edge",
      song({ title: "", lyrics_area: { top: 60, left: 30, width: 90, height: 100 } }),
      null,
      ["60%", "30%", "70%", "40%"],
    ],
    ["the empty slide", { title: "x", content: "", item_type: "empty" }, null, ["0%", "0%", "100%", "100%"]],
    [
      "a Bible slide",
      {
        ...song(),
        item_type: "bible",
        bible_title_area: { top: 1, left: 2, width: 3, height: 4 },
        bible_content_area: { top: 5, left: 6, width: 7, height: 8 },
      },
      ["1%", "2%", "3%", "4%"],
      ["5%", "6%", "7%", "8%"],
    ],
    [
      "a Bible slide without rectangles",
      { ...song(), item_type: "bible" },
      ["0%", "0%", "100%", "11%"],
      ["11%", "0%", "100%", "89%"],
    ],
  ])("rectangles of %s", async (_name, payload, titleRect, contentRect) => {
    await mount(payload as IncomingSlide);
    const title = screen.queryByTestId("projection-title");
    if (titleRect === null) expect(title).toBeNull();
    else expect(rect(title!)).toEqual(titleRect);
    expect(rect(screen.getByTestId("projection-content"))).toEqual(contentRect);
  });

  it("draws the empty placeholder black, without its picture, and still warms the picture", async () => {
    const warmed = vi.spyOn(HTMLImageElement.prototype, "src", "set");
    try {
      await mount({
        title: "",
        content: "",
        item_type: "empty",
        background: "/home/u/.cantrela/backgrounds/fundo.png",
      });
      expect(screen.getByTestId("projection-slide")).toHaveStyle({ backgroundColor: "#000000" });
      expect(screen.queryByTestId("projection-background")).toBeNull();
      expect(warmed.mock.calls.map(([address]) => address)).toContain(
        "asset://localhost/%2Fhome%2Fu%2F.cantrela%2Fbackgrounds%2Ffundo.png",
      );
    } finally {
      warmed.mockRestore();
    }
  });

  it("draws subtitles on green at the sent size, without title, background or dark layer", async () => {
    await mount(
      song({ projection_mode: "subtitle", lyrics_size: 40, lyrics_area: { top: 70, left: 0, width: 100, height: 30 } }),
    );
    const slide = screen.getByTestId("projection-slide");
    expect(slide).toHaveStyle({ backgroundColor: "#00ff00" });
    expect(screen.queryByTestId("projection-title")).toBeNull();
    expect(screen.queryByTestId("projection-background")).toBeNull();
    expect(slide.querySelector(".bg-black\\/30")).toBeNull();
    const content = screen.getByTestId("projection-content");
    expect(rect(content)).toEqual(["70%", "0%", "100%", "30%"]);
    expect(content.style.fontSize).toBe("40px");
    const text = content.firstElementChild as HTMLElement;
    expect(text).toHaveClass("whitespace-nowrap");
    expect(text.style.color).toBe("rgb(255, 255, 255)");
    expect(text.style.fontWeight).toBe("700");
    expect(text.style.textShadow).toContain("2px 2px 5px");
  });

  it("takes 66 px for subtitles without a size", async () => {
    await mount(song({ projection_mode: "subtitle", lyrics_size: 0 }));
    expect(screen.getByTestId("projection-content").style.fontSize).toBe("66px");
  });

  it("draws a Bible slide in subtitle mode as a default slide, italic, at weight 500", async () => {
    await mount({ ...song(), item_type: "bible", projection_mode: "subtitle" });
    expect(screen.getByTestId("projection-slide")).toHaveStyle({ backgroundColor: "#000000" });
    expect(screen.getByTestId("projection-title")).toBeInTheDocument();
    const text = screen.getByTestId("projection-content").firstElementChild as HTMLElement;
    expect(text).toHaveClass("italic", "text-center");
    expect(text).not.toHaveClass("uppercase");
    expect(text.style.fontWeight).toBe("500");
  });

  it.each([
    ["center", "center", "center", ""],
    ["nowhere", "center", "center", ""],
    ["top", "flex-start", "center", "8%"],
    ["bottom-right", "flex-end", "flex-end", ""],
  ])("places the clock at %j", async (position, align, justify, paddingTop) => {
    await mount({ title: "", content: "10:30", item_type: "clock", clock_position: position, lyrics_size: 0 });
    const text = screen.getByTestId("projection-clock-text");
    const box = text.parentElement as HTMLElement;
    expect(box.style.alignItems).toBe(align);
    expect(box.style.justifyContent).toBe(justify);
    expect(box.style.paddingTop).toBe(paddingTop);
    expect(text).toHaveTextContent("10:30");
    // Sized by the text with every digit a 0; the digits themselves in a box of their own.
    expect(text.dataset.pattern).toBe("00:00");
    expect(text.querySelector(".live-digits")).toHaveTextContent("10:30");
    expect(text.style.fontSize).toBe("120px");
    expect(text.style.fontWeight).toBe("700");
    expect(text).not.toHaveClass("clock-pulse");
  });

  it("pulses a finished count-down on its colour", async () => {
    await mount({
      title: "",
      content: "00:00",
      item_type: "clock",
      is_finished: true,
      clock_bg_color: "#112233",
      lyrics_size: 90,
      lyrics_color: "#ffff00",
    });
    const text = screen.getByTestId("projection-clock-text");
    expect(text).toHaveClass("clock-pulse");
    expect(text.style.fontSize).toBe("90px");
    expect(text.style.color).toBe("rgb(255, 255, 0)");
    expect(screen.getByTestId("projection-clock")).toHaveStyle({ backgroundColor: "#112233" });
  });
});

describe("background pictures", () => {
  const pictureOf = (address: string) =>
    [...document.querySelectorAll("img")].find((img) => img.getAttribute("src") === address) as HTMLImageElement;
  const visible = () =>
    [...document.querySelectorAll("img")]
      .filter((img) => img.style.visibility === "visible")
      .map((img) => img.getAttribute("src"));
  const decoded = (address: string) =>
    act(async () => {
      fireEvent.load(pictureOf(address));
    });

  // jsdom reads no picture: the tests say when one has loaded; decoding is then at once.
  beforeEach(() => {
    HTMLImageElement.prototype.decode = () => Promise.resolve();
  });
  afterEach(() => {
    delete (HTMLImageElement.prototype as Partial<HTMLImageElement>).decode;
  });

  // The song's first slide and the next: song background, then the body's; and back.
  it("draws a new picture over the last one, which stays until the new one is decoded", async () => {
    await mount(song());
    await decoded("/backgrounds/bg-song.png");
    expect(visible()).toEqual(["/backgrounds/bg-song.png"]);

    await send(song({ title: "", background: "/backgrounds/bg-song-body.png" }));
    expect(screen.getByTestId("projection-background")).toHaveAttribute("src", "/backgrounds/bg-song-body.png");
    expect(visible().sort()).toEqual(["/backgrounds/bg-song-body.png", "/backgrounds/bg-song.png"]);
    await decoded("/backgrounds/bg-song-body.png");
    expect(visible()).toEqual(["/backgrounds/bg-song-body.png"]);

    // Both are held: going back draws the first at once, with nothing read again.
    const elements = document.querySelectorAll("img").length;
    await send(song());
    expect(visible()).toEqual(["/backgrounds/bg-song.png"]);
    expect(document.querySelectorAll("img")).toHaveLength(elements);
  });

  it("a slide that asks to be shown waits for its background: decoded, or failed", async () => {
    const painted = () => emitted("projection-painted");
    await mount();
    await send(song({ token: 1 }));
    expect(painted()).toEqual([]);
    await decoded("/backgrounds/bg-song.png");
    expect(painted()).toEqual([{ token: 1 }]);

    const missing = "asset://localhost/%2Fhome%2Fu%2F.cantrela%2Fbackgrounds%2Fsumiu.png";
    await send(song({ token: 2, background: "/home/u/.cantrela/backgrounds/sumiu.png" }));
    expect(painted()).toHaveLength(1);
    await act(async () => {
      fireEvent.error(pictureOf(missing));
    });
    expect(painted()).toEqual([{ token: 1 }, { token: 2 }]);

    // A picture the page holds decoded: at once. Subtitles and the clock draw none.
    await send(song({ token: 3 }));
    await send(song({ token: 4, projection_mode: "subtitle" }));
    await send({ title: "", content: "10:30", item_type: "clock", token: 5 });
    expect(painted()).toEqual([1, 2, 3, 4, 5].map((token) => ({ token })));
  });

  it("holds the look's own pictures from its first slide on, through a stop", async () => {
    const chosen = ["titulo", "corpo", "biblia"].map((name) => `/home/u/.cantrela/backgrounds/${name}.png`);
    const addresses = chosen.map((path) => `asset://localhost/${encodeURIComponent(path)}`);
    const held = () => [...document.querySelectorAll("img")].map((img) => img.getAttribute("src"));
    await mount();
    await send(
      song({
        background: chosen[0],
        song_background: chosen[0],
        song_body_background: chosen[1],
        bible_background: chosen[2],
      }),
    );
    expect(held()).toEqual(expect.arrayContaining(addresses));
    for (const address of addresses) await decoded(address);
    const elements = [...document.querySelectorAll("img")];

    await act(async () => {
      shell.deliverEvent("projection-closed", { reason: "hidden" });
    });
    expect(screen.queryByTestId("projection-title")).toBeNull();
    await send(song({ title: "", background: chosen[1], token: 1 }));
    // The body's picture was decoded before its first slide: drawn, and shown, at once.
    expect(visible()).toEqual([addresses[1]]);
    expect(emitted("projection-painted")).toEqual([{ token: 1 }]);
    expect([...document.querySelectorAll("img")]).toEqual(elements);
  });

  it("a picture that cannot be read leaves black, not the last picture", async () => {
    await mount(song());
    await decoded("/backgrounds/bg-song.png");
    await send(song({ background: "/home/u/.cantrela/backgrounds/sumiu.png" }));
    const missing = "asset://localhost/%2Fhome%2Fu%2F.cantrela%2Fbackgrounds%2Fsumiu.png";
    await act(async () => {
      fireEvent.error(pictureOf(missing));
    });
    expect(visible()).toEqual([missing]);
  });

  it("holds the built-in pictures and a few chosen ones, never more", async () => {
    await mount(song());
    for (let i = 0; i < 8; i++) {
      const address = `/home/u/.cantrela/backgrounds/f${i}.png`;
      await send(song({ background: address }));
      await decoded(`asset://localhost/${encodeURIComponent(address)}`);
    }
    const held = [...document.querySelectorAll("img")].map((img) => img.getAttribute("src"));
    expect(held).toEqual(
      expect.arrayContaining([
        "/backgrounds/bg-song.png",
        "/backgrounds/bg-song-body.png",
        "/backgrounds/bg-bible.png",
      ]),
    );
    expect(held.length).toBeLessThanOrEqual(5);
    expect(held.at(-1)).toBe(`asset://localhost/${encodeURIComponent("/home/u/.cantrela/backgrounds/f7.png")}`);
  });
});

describe("what a slide may bring", () => {
  // Sizes outside any screen's range are drawn at the nearest sane one: never an invisible text,
  // never one the fitting would take forever over.
  it.each([
    [0, "8px", "8px", "66px", "120px"],
    [1e-300, "8px", "8px", "8px", "8px"],
    [1e308, "2000px", "2000px", "2000px", "2000px"],
    [37, "37px", "37px", "37px", "37px"],
  ])(
    "a size of %d draws the title at %s, the text at %s, subtitles at %s, the clock at %s",
    async (size, title, text, subtitle, clock) => {
      await mount(song({ title_size: size, lyrics_size: size }));
      expect(screen.getByTestId("projection-title").style.fontSize).toBe(title);
      expect(screen.getByTestId("projection-content").style.fontSize).toBe(text);
      await send(song({ projection_mode: "subtitle", lyrics_size: size }));
      expect(screen.getByTestId("projection-content").style.fontSize).toBe(subtitle);
      await send({ title: "", content: "10:30", item_type: "clock", lyrics_size: size });
      expect(screen.getByTestId("projection-clock-text").style.fontSize).toBe(clock);
    },
  );

  it("draws markup in the content as text, and the system's own line breaks and cues as today", async () => {
    const hostile =
      '<meta http-equiv="refresh" content="0;url=app://localhost/index.html#/settings"><img src=x onerror=alert(1)><b>x</b>';
    await mount(song({ content: hostile }));
    const text = screen.getByTestId("projection-content").firstElementChild as HTMLElement;
    expect(text.textContent).toBe(hostile);
    expect(text.children).toHaveLength(0);
    await send(song({ content: 'SANTO<br /><span class="text-yellow-400 font-bold italic">(BIS)</span>' }));
    expect(text.innerHTML).toBe("SANTO<br>" + '<span class="text-yellow-400 font-bold italic">(BIS)</span>');
  });

  // No caller can hand the page more than one slide's worth: a megabyte sent straight is drawn
  // as the first slide the presenter would have made of it.
  it("draws at most one slide's worth of text and title", async () => {
    const line = "A".repeat(99);
    const huge = Array.from({ length: 10_000 }, () => line).join("<br />");
    await mount(song({ title: "T".repeat(1_000_000), content: huge }));
    const text = screen.getByTestId("projection-content").firstElementChild as HTMLElement;
    expect(text.textContent!.length).toBeLessThanOrEqual(3000);
    expect(text.textContent!.startsWith(line)).toBe(true);
    expect(screen.getByTestId("projection-title").textContent).toHaveLength(3000);
  });
});
