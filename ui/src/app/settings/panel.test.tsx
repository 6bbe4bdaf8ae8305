import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callsOf, mockCommand, sentEvents } from "@/test/shell-mock";
import { useAudioStore } from "@/library/useAudioStore";
import { useSyncStore } from "@/library/useSyncStore";
import { useUpdateStore } from "@/diagnostics/useUpdateStore";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { useUiStore } from "@/frame/useUiStore";
import { PulseBadge, SettingsPanel } from "./SettingsPanel";
import { backgroundAddress, clockPlacement } from "@/projection/screenLook";
import { buildAgeLine, downloadShare, formatRelativeTime, syncMessage } from "./panelText";

const now = Date.parse("2026-03-10T12:00:00Z");
const ago = (ms: number) => new Date(now - ms).toISOString();
const minute = 60_000;
const hour = 60 * minute;
const day = 24 * hour;

describe("formatRelativeTime", () => {
  it.each([
    [null, "Nunca atualizado"],
    ["", "Nunca atualizado"],
    ["ontem", "Nunca atualizado"],
    [ago(-1000), "Nunca atualizado"],
    [ago(0), "há poucos segundos"],
    [ago(59_000), "há poucos segundos"],
    [ago(60_000), "há 1 minuto"],
    [ago(90_000), "há 1 minuto"],
    [ago(2 * minute), "há 2 minutos"],
    [ago(59 * minute), "há 59 minutos"],
    [ago(60 * minute), "há 1 hora"],
    [ago(119 * minute), "há 1 hora"],
    [ago(23 * hour), "há 23 horas"],
    [ago(47 * hour), "há 1 dia"],
    [ago(30 * day), "há 30 dias"],
    ["2026-03-10T11:00:00+00:00", "há 1 hora"],
  ])("%j → %s", (text, expected) => {
    expect(formatRelativeTime(text, now)).toBe(expected);
  });
});

describe("build age", () => {
  it.each([
    [now / 1000 + 3600, 0],
    [now / 1000, 0],
    [now / 1000 - 36 * 3600, 1],
    [now / 1000 - 86_400 * 12 - 1, 12],
  ])("built at %s → %s days", (ts, days) => {
    expect(buildAgeLine(ts, now)).toBe(`Esta versão foi gerada há ${days} dias.`);
  });
});

describe("sync messages", () => {
  it.each([
    [{ added: 2, updated: 0, removed: 1 }, "Sincronização concluída: 2 adicionado(s), 1 removido(s)."],
    [{ added: 0, updated: 3, removed: 0 }, "Sincronização concluída: 3 atualizado(s)."],
    [{ added: 1, updated: 1, removed: 1 }, "Sincronização concluída: 1 adicionado(s), 1 atualizado(s), 1 removido(s)."],
    [{ added: 0, updated: 0, removed: 0 }, "Louvores já estão atualizados."],
  ])("%j", (result, text) => {
    expect(syncMessage(result)).toBe(text);
  });
});

describe("clock placement", () => {
  it.each([
    ["center", { justifyContent: "center", alignItems: "center" }],
    ["top", { justifyContent: "center", alignItems: "flex-start", paddingTop: "8%" }],
    ["bottom", { justifyContent: "center", alignItems: "flex-end", paddingBottom: "8%" }],
    ["top-left", { justifyContent: "flex-start", alignItems: "flex-start", paddingTop: "8%", paddingLeft: "5%" }],
    ["top-right", { justifyContent: "flex-end", alignItems: "flex-start", paddingTop: "8%", paddingRight: "5%" }],
    ["bottom-left", { justifyContent: "flex-start", alignItems: "flex-end", paddingBottom: "8%", paddingLeft: "5%" }],
    ["bottom-right", { justifyContent: "flex-end", alignItems: "flex-end", paddingBottom: "8%", paddingRight: "5%" }],
    ["meio", { justifyContent: "center", alignItems: "center" }],
  ])("%s", (position, style) => {
    expect(clockPlacement(position)).toEqual(style);
  });
});

describe("download share and addresses", () => {
  it.each([
    [50, 200, "25%", 0.25],
    [1, 3, "33%", 1 / 3],
    [2, 3, "67%", 2 / 3],
    [10, 0, "0%", 0],
  ])("%s of %s", (d, t, percent, ratio) => {
    expect(downloadShare(d, t)).toEqual({ percent, ratio });
  });

  it.each([
    ["/backgrounds/bg-song.png", "/backgrounds/bg-song.png"],
    [
      "/home/ana/.cantrela/backgrounds/a b.jpg",
      "asset://localhost/" + encodeURIComponent("/home/ana/.cantrela/backgrounds/a b.jpg"),
    ],
  ])("shows %s from %s", (text, address) => {
    expect(backgroundAddress(text)).toBe(address);
  });
});

// ---- the panel ---------------------------------------------------------------

const initialLook = useAppearanceStore.getState();
const initialSync = useSyncStore.getState();
const initialAudio = useAudioStore.getState();
const initialUpdate = useUpdateStore.getState();
const initialUi = useUiStore.getState();

beforeEach(() => {
  useAppearanceStore.setState(initialLook, true);
  useSyncStore.setState(initialSync, true);
  useAudioStore.setState(initialAudio, true);
  useUpdateStore.setState(initialUpdate, true);
  useUiStore.setState(initialUi, true);
  mockCommand("get_monitors", () => []);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function renderPanel(buildTs: number | null = 1_700_000_000) {
  const showSuccess = vi.fn();
  render(<SettingsPanel showSuccess={showSuccess} buildTs={buildTs} />);
  return { showSuccess, user: userEvent.setup() };
}

const savedKeys = () => callsOf("save_setting").map((a) => [a.key, a.value]);

describe("PulseBadge", () => {
  afterEach(() => vi.useRealTimers());

  it("lights and dims its background every 2 s", () => {
    vi.useFakeTimers();
    render(<PulseBadge>Modo Edição Ativo</PulseBadge>);
    const badge = screen.getByText("Modo Edição Ativo");
    expect(badge.hasAttribute("data-lit")).toBe(false);
    act(() => {
      vi.advanceTimersByTime(1999);
    });
    expect(badge.hasAttribute("data-lit")).toBe(false);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(badge.hasAttribute("data-lit")).toBe(true);
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(badge.hasAttribute("data-lit")).toBe(false);
  });
});

describe("SettingsPanel, Visual", () => {
  it("opens on Visual and the title sub-tab, and changes sub-tabs", async () => {
    const { user } = renderPanel();
    expect(screen.getByRole("heading", { name: "Painel de Configurações" })).toBeInTheDocument();
    expect(screen.getByText("Modo Edição Ativo")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Visual" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("button", { name: "Sistema" })).not.toHaveAttribute("aria-current");
    expect(screen.getByText("GRANDE É O SENHOR")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Fundo de Título" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "BÍBLIA" }));
    expect(screen.getByText("JOÃO 8:32")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Trocar imagem de fundo" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "RELÓGIO" }));
    expect(screen.getByText("12:34:56")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Remover imagem de fundo" })).not.toBeInTheDocument();
  });

  it("saves a swatch and a weight at once, and a typed size once the field is left (not an emptied field, not the 4 of 48)", async () => {
    const { user } = renderPanel();
    await user.click(screen.getAllByRole("button", { name: "Selecionar cor #FFD700" })[0]);
    const size = screen.getByRole("spinbutton", { name: "Tamanho da fonte do título (px)" });
    await user.clear(size);
    expect(size).toHaveValue(null);
    await user.type(size, "4");
    expect(size).toHaveValue(4);
    await user.type(size, "8");
    await user.click(screen.getByRole("button", { name: "Peso da fonte do título" }));
    await user.click(await screen.findByRole("option", { name: "black" }));
    expect(savedKeys()).toEqual([
      ["songTitleColor", "#FFD700"],
      ["songTitleSize", "48"],
      ["songTitleWeight", "black"],
    ]);
    expect(size).toHaveValue(48);
    const title = screen.getByTestId("preview-title");
    expect(title.style.fontWeight).toBe("900");
    expect(title.style.color).toBe("rgb(255, 215, 0)");
  });

  it("stores a chosen projection background and reports a refused one", async () => {
    const { user } = renderPanel();
    const answers: Array<string | null> = ["/tmp/Foto.JPG", "/tmp/anim.gif", null];
    mockCommand("plugin:dialog|open", () => answers.shift());
    mockCommand("save_projection_background", ({ path }) => {
      if (String(path).endsWith(".gif")) throw "Formato não suportado. Use jpg, png ou webp.";
      return "/home/ana/.cantrela/backgrounds/1234.jpg";
    });
    const button = screen.getByRole("button", { name: "Trocar imagem" });
    await user.click(button);
    await waitFor(() =>
      expect(useAppearanceStore.getState().songBackground).toBe("/home/ana/.cantrela/backgrounds/1234.jpg"),
    );
    expect(callsOf("plugin:dialog|open")[0]).toEqual({
      options: { multiple: false, filters: [{ name: "Imagens", extensions: ["jpg", "png", "jpeg", "webp"] }] },
    });
    expect(screen.getByAltText("Pré-visualização do fundo da projeção")).toHaveAttribute(
      "src",
      "asset://localhost/" + encodeURIComponent("/home/ana/.cantrela/backgrounds/1234.jpg"),
    );
    await user.click(button);
    await waitFor(() => expect(sentEvents().some((e) => e.eventType === "error")).toBe(true));
    expect(sentEvents().find((e) => e.eventType === "error")?.payload).toEqual({
      source: "settings.saveProjectionBackground",
      message: "Formato não suportado. Use jpg, png ou webp.",
    });
    await user.click(button);
    await waitFor(() => expect(callsOf("plugin:dialog|open")).toHaveLength(3));
    expect(callsOf("save_projection_background")).toHaveLength(2);
    expect(useAppearanceStore.getState().songBackground).toBe("/home/ana/.cantrela/backgrounds/1234.jpg");
  });

  it("shows the clock picture from its bytes, keeps it on a failed save, and removes it", async () => {
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    let n = 0;
    vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:pic-${++n}`);
    mockCommand("plugin:fs|read_file", () => btoa("PNG"));
    const { user } = renderPanel();
    await user.click(screen.getByRole("button", { name: "RELÓGIO" }));
    mockCommand("plugin:dialog|open", () => "/tmp/relogio.png");
    mockCommand("save_clock_background", () => "/home/ana/.cantrela/clock-bg.png");
    await user.click(screen.getByRole("button", { name: "Trocar imagem de fundo" }));
    expect(await screen.findByAltText("Imagem de fundo do relógio")).toHaveAttribute("src", "blob:pic-1");
    expect(callsOf("plugin:fs|read_file")).toEqual([{ path: "/home/ana/.cantrela/clock-bg.png" }]);

    mockCommand("save_clock_background", () => {
      throw "Erro ao copiar imagem: No such file or directory (os error 2)";
    });
    await user.click(screen.getByRole("button", { name: "Trocar imagem de fundo" }));
    await waitFor(() =>
      expect(sentEvents().find((e) => e.eventType === "error")?.payload).toEqual({
        source: "settings.saveClockBackground",
        message: "Erro ao copiar imagem: No such file or directory (os error 2)",
      }),
    );
    expect(useAppearanceStore.getState().clockBackground).toBe("/home/ana/.cantrela/clock-bg.png");

    mockCommand("delete_clock_background", () => {
      throw "Erro ao excluir background: Permission denied (os error 13)";
    });
    await user.click(screen.getByRole("button", { name: "Remover imagem de fundo" }));
    await waitFor(() =>
      expect(
        sentEvents()
          .filter((e) => e.eventType === "error")
          .at(-1)?.payload,
      ).toMatchObject({
        source: "settings.deleteClockBackground",
      }),
    );
    expect(useAppearanceStore.getState().clockBackground).toBe("/home/ana/.cantrela/clock-bg.png");

    mockCommand("delete_clock_background", () => null);
    await user.click(screen.getByRole("button", { name: "Remover imagem de fundo" }));
    await waitFor(() => expect(screen.queryByAltText("Imagem de fundo do relógio")).not.toBeInTheDocument());
    expect(useAppearanceStore.getState().clockBackground).toBe("");
    expect(revoke).toHaveBeenCalledWith("blob:pic-1");
    expect(screen.queryByRole("button", { name: "Remover imagem de fundo" })).not.toBeInTheDocument();
  });

  it("edits an area: confirm saves its four keys, Escape saves nothing", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const { user } = renderPanel();
    await user.click(screen.getByRole("button", { name: "Selecionar área do título" }));
    const editor = screen.getByRole("dialog", { name: "Seletor de área de projeção" });
    expect(editor).toHaveFocus();
    expect((document.getElementById("area-height") as HTMLInputElement).value).toBe("11");
    await user.click(screen.getByRole("button", { name: "Confirmar" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(savedKeys()).toEqual([
      ["titleAreaTop", "0"],
      ["titleAreaLeft", "0"],
      ["titleAreaWidth", "100"],
      ["titleAreaHeight", "11"],
    ]);
    await user.click(screen.getByRole("button", { name: "Selecionar área das letras" }));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(callsOf("save_setting")).toHaveLength(4);
  });
});

describe("BI7 size fields store only a whole size the page draws as it is, once left", () => {
  const title = "Tamanho da fonte do título (px)";
  // Each text as the page receives it while the operator types: the engine hands an unfinished
  // number ("-", "1e", "0x") over as an empty text. Nothing is stored while typed (2001 passes
  // through 20 and 200); leaving stores a size within the range, and anything else brings back
  // the size in force before the typing.
  it.each([
    { typed: "48", seen: ["4", "48"], stored: ["48"], left: "48" },
    { typed: "-5", seen: ["", "-5"], stored: [], left: "32" },
    { typed: "0", seen: ["0"], stored: [], left: "32" },
    { typed: "7", seen: ["7"], stored: [], left: "32" },
    { typed: "1e-300", seen: ["1", "", "", "1e-3", "1e-30", "1e-300"], stored: [], left: "32" },
    { typed: "1e308", seen: ["1", "", "1e3", "1e30", "1e308"], stored: [], left: "32" },
    { typed: "-1e308", seen: ["", "-1", "", "-1e3", "-1e30", "-1e308"], stored: [], left: "32" },
    { typed: "0x10", seen: ["0", "", "", ""], stored: [], left: "32" },
    { typed: "12.5", seen: ["1", "12", "", "12.5"], stored: [], left: "32" },
    { typed: "2001", seen: ["2", "20", "200", "2001"], stored: [], left: "32" },
    { typed: "2000", seen: ["2", "20", "200", "2000"], stored: ["2000"], left: "2000" },
  ])("typing $typed stores nothing while typed, $stored once left, and shows $left", ({ seen, stored, left }) => {
    renderPanel();
    const size = screen.getByRole("spinbutton", { name: title });
    expect(size).toHaveAttribute("min", "8");
    expect(size).toHaveAttribute("max", "2000");
    expect(size).toHaveAttribute("step", "1");
    for (const value of seen) {
      fireEvent.change(size, { target: { value } });
      // What is typed stays in the field while it is typed, and nothing moves yet.
      expect((size as HTMLInputElement).value).toBe(value);
      expect(useAppearanceStore.getState().songTitleSize).toBe(32);
    }
    expect(savedKeys()).toEqual([]);
    fireEvent.blur(size);
    expect(savedKeys()).toEqual(stored.map((v) => ["songTitleSize", v]));
    expect(useAppearanceStore.getState().songTitleSize).toBe(Number(left));
    expect((size as HTMLInputElement).value).toBe(left);
  });

  it("Enter stores as leaving does; a size past the range then brings back the one stored, not the default", async () => {
    const { user } = renderPanel();
    const size = screen.getByRole("spinbutton", { name: title });
    await user.clear(size);
    await user.type(size, "48{Enter}");
    expect(savedKeys()).toEqual([["songTitleSize", "48"]]);
    await user.clear(size);
    await user.type(size, "2001");
    await user.tab();
    expect(savedKeys()).toEqual([["songTitleSize", "48"]]);
    expect(useAppearanceStore.getState().songTitleSize).toBe(48);
    expect(size).toHaveValue(48);
  });

  it.each([
    ["TÍTULO", title, "songTitleSize"],
    ["LOUVOR", "Tamanho da fonte das letras (px)", "songLyricsSize"],
    ["BÍBLIA", "Tamanho da fonte da referência (px)", "bibleTitleSize"],
    ["BÍBLIA", "Tamanho da fonte do versículo (px)", "bibleLyricsSize"],
    ["RELÓGIO", "Tamanho da fonte do relógio (px)", "clockSize"],
  ])("on %s, %s stores only sizes within 8 to 2000 px", async (tab, name, key) => {
    const { user } = renderPanel();
    await user.click(screen.getByRole("button", { name: tab }));
    const size = screen.getByRole("spinbutton", { name });
    for (const value of ["0", "5", "2001", "1000000", "8", "150"]) {
      fireEvent.change(size, { target: { value } });
      fireEvent.blur(size);
    }
    expect(savedKeys()).toEqual([
      [key, "8"],
      [key, "150"],
    ]);
  });

  it.each([
    ["0", "0", "8px", "120px"],
    ["1000000", "1000000", "2000px", "2000px"],
    ["1e-300", "-5", "8px", "8px"],
  ])(
    "a title size stored as %s and a clock size as %s before draw in the preview at %s and %s",
    async (titleSize, clockSize, titlePx, clockPx) => {
      // The preview box as wide as the monitor: sizes are drawn unscaled.
      vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ width: 1920 } as DOMRect);
      useAppearanceStore.getState().loadFromSettings({ songTitleSize: titleSize, clockSize });
      const { user } = renderPanel();
      expect(screen.getByTestId("preview-title").style.fontSize).toBe(titlePx);
      await user.click(screen.getByRole("button", { name: "RELÓGIO" }));
      expect(screen.getByText("12:34:56").style.fontSize).toBe(clockPx);
    },
  );
});

describe("SettingsPanel, Sistema", () => {
  async function openSystem() {
    const setup = renderPanel();
    await setup.user.click(screen.getByRole("button", { name: "Sistema" }));
    return setup;
  }

  it("flips both switches and saves them", async () => {
    const { user } = await openSystem();
    const audio = screen.getByRole("switch", { name: "Encerrar projeção ao fim do áudio" });
    expect(audio).toHaveAttribute("aria-checked", "true");
    await user.click(audio);
    expect(audio).toHaveAttribute("aria-checked", "false");
    act(() => useSyncStore.setState({ autoSyncEnabled: false }));
    await user.click(screen.getByRole("switch", { name: "Permitir atualizações automáticas" }));
    expect(savedKeys()).toEqual([
      ["endProjectionOnAudioEnd", "false"],
      ["auto_sync_enabled", "true"],
    ]);
  });

  it.each([
    [
      "a sync that added songs",
      async () => ({ added: 2, updated: 0, removed: 1 }),
      "Sincronização concluída: 2 adicionado(s), 1 removido(s).",
      false,
    ],
    [
      "a sync that found nothing",
      async () => ({ added: 0, updated: 0, removed: 0 }),
      "Louvores já estão atualizados.",
      false,
    ],
    ["a failed sync", async () => ({ added: 0, updated: 0, removed: 0, error: "Erro HTTP: 500" }), null, true],
    ["a rejected sync", async () => Promise.reject(new Error("x")), null, true],
  ])("shows %s", async (_label, triggerSync, message, failed) => {
    useSyncStore.setState({ triggerSync } as never);
    const { user, showSuccess } = await openSystem();
    await user.click(screen.getByRole("button", { name: "Atualizar agora" }));
    if (message) await waitFor(() => expect(showSuccess).toHaveBeenCalledWith(message, 4000));
    if (failed) {
      expect(await screen.findByRole("alert")).toHaveTextContent(
        "Não foi possível atualizar os louvores. Tente novamente.",
      );
      expect(showSuccess).not.toHaveBeenCalled();
    } else {
      expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    }
  });

  it("keeps the failure line until the next press", async () => {
    const results = [
      { added: 0, updated: 0, removed: 0, error: "falhou" },
      { added: 1, updated: 0, removed: 0 },
    ];
    useSyncStore.setState({ triggerSync: async () => results.shift()! } as never);
    const { user } = await openSystem();
    const button = screen.getByRole("button", { name: "Atualizar agora" });
    await user.click(button);
    expect(await screen.findByRole("alert")).toBeInTheDocument();
    await user.click(button);
    await waitFor(() => expect(screen.queryByRole("alert")).not.toBeInTheDocument());
  });

  it("disables the sync while offline and while syncing", async () => {
    const { user } = await openSystem();
    act(() => {
      Object.defineProperty(navigator, "onLine", { configurable: true, get: () => false });
      window.dispatchEvent(new Event("offline"));
    });
    expect(screen.getByText("Enquanto offline não é possível atualizar os louvores.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Atualizar agora" })).toBeDisabled();
    act(() => {
      Object.defineProperty(navigator, "onLine", { configurable: true, get: () => true });
      window.dispatchEvent(new Event("online"));
      useSyncStore.setState({ isSyncing: true });
    });
    expect(screen.queryByText(/Enquanto offline/)).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Atualizar agora" })).toBeDisabled();
    void user;
  });

  it("follows the clock in the last-sync line every minute", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    vi.setSystemTime(now);
    useSyncStore.setState({ lastSyncAt: ago(50_000) });
    await openSystem();
    expect(screen.getByTestId("last-sync")).toHaveTextContent("há poucos segundos");
    act(() => {
      vi.advanceTimersByTime(60_000);
    });
    expect(screen.getByTestId("last-sync")).toHaveTextContent("há 1 minuto");
  });

  it.each([
    ["idle", null, null, [], false],
    ["available", "0.4.0", null, ["Nova versão 0.4.0 disponível"], false],
    ["available", "", null, ["Nova versão disponível"], false],
    ["opening", "0.4.0", null, ["Arraste o app para a pasta Aplicativos. Fechando em breve..."], true],
    ["downloading", "0.4.0", { downloaded: 5, total: 0 }, ["Progresso do Download", "0%"], true],
    ["checking", null, null, [], true],
    ["error", null, null, [], false],
  ] as const)("shows the update status %s (%j)", async (status, version, progress, texts, disabled) => {
    useUpdateStore.setState({ updateStatus: status, updateVersion: version, updateProgress: progress });
    await openSystem();
    for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Verificar Agora" })).toHaveProperty("disabled", disabled);
    if (!progress) {
      expect(
        screen.getByText(/Clique no botão abaixo para verificar se existem novas funcionalidades/),
      ).toBeInTheDocument();
    }
  });

  it("shows the build age only once the build time is known", async () => {
    const { user } = renderPanel(null);
    await user.click(screen.getByRole("button", { name: "Sistema" }));
    expect(screen.queryByTestId("build-age")).not.toBeInTheDocument();
  });
});
