import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { freshPage } from "@/test/page";

vi.mock("@/projection/projectionWindowManager", () => ({
  prewarmProjectionWindow: vi.fn(async () => {}),
  ensureProjectionWindow: vi.fn(async (monitor: string) => monitor),
  resetProjectionMonitor: () => {},
  knowsProjectionWindow: () => false,
  forgetProjectionWindow: () => {},
  resetProjectionWindow: async () => (await import("@/shell")).call("reset_projection_window"),
}));

async function prewarmMock() {
  const mod = await import("@/projection/projectionWindowManager");
  return vi.mocked(mod.prewarmProjectionWindow);
}

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(async () => {
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  (await prewarmMock()).mockClear();
});
afterEach(() => {
  consoleError.mockRestore();
});

// The start-up catalogue sync has no command in these pages; its failure is not the boot's.
function isSyncError(payload: unknown) {
  return (payload as { source?: string } | null)?.source === "store.syncSongs";
}

function bootErrors(shell: Awaited<ReturnType<typeof freshPage>>["shell"]) {
  return shell
    .sentEvents()
    .filter((e) => e.eventType === "error" && !isSyncError(e.payload))
    .map((e) => e.payload);
}

const appOpened = { eventType: "app_opened", payload: { app_version: "0.3.2" } };
const bootStart = { eventType: "boot.start", payload: { app_version: "0.3.2" } };
const bootCompleted = { eventType: "boot.completed", payload: { app_version: "0.3.2" } };

describe("boot of the main window", () => {
  it("boots once per page under strict mode, in order, and fades the splash", async () => {
    const { shell, AppTree } = await freshPage();
    shell.mockCommand("init_database", () => ({
      collections: [{ name: "CIA", song_count: 2 }],
      settings: { last_projected_monitor: "HDMI-1", theme: "light" },
      lastSyncAt: null,
      autoSyncEnabled: true,
    }));
    render(<AppTree />);

    const bar = screen.getByRole("progressbar", { name: "Carregando app" });
    expect(bar).toHaveAttribute("aria-valuemin", "0");
    expect(bar).toHaveAttribute("aria-valuemax", "100");

    await screen.findByRole("button", { name: "Louvor" });
    await waitFor(() => expect(shell.sentEvents()).toContainEqual(bootCompleted));
    await waitFor(() => expect(screen.queryByRole("progressbar")).not.toBeInTheDocument());

    expect(shell.callsOf("init_database")).toHaveLength(1);
    // The boot's search comes first; the song list and the start-up sync search again later.
    expect(shell.callsOf("search_songs")[0]).toEqual({
      query: "",
      category: "Todas",
      limit: 100,
      offset: 0,
    });
    expect(shell.callsOf("get_build_timestamp")).toHaveLength(1);
    const prewarm = await prewarmMock();
    expect(prewarm.mock.calls).toEqual([["HDMI-1"]]);

    const lifecycle = shell
      .sentEvents()
      .filter((e) => ["app_opened", "boot.start", "boot.completed"].includes(e.eventType));
    expect(lifecycle).toEqual([appOpened, bootStart, bootCompleted]);

    // The boot's own requests follow app_opened; the search follows init_database.
    const order = shell.calls.map((c) => (c.cmd === "track_event" ? String(c.args.eventType) : c.cmd));
    expect(order.indexOf("app_opened")).toBeLessThan(order.indexOf("boot.start"));
    expect(order.indexOf("boot.start")).toBeLessThan(order.indexOf("init_database"));
    expect(order.indexOf("init_database")).toBeLessThan(order.indexOf("search_songs"));
    expect(order.indexOf("search_songs")).toBeLessThan(order.indexOf("get_build_timestamp"));

    expect(document.documentElement).not.toHaveClass("dark");
    expect(screen.getByRole("heading", { name: "Louvores" })).toBeInTheDocument();
    expect(screen.getByText("Biblioteca e Adoração")).toBeInTheDocument();
  });

  it("prewarms without a monitor when none was projected before", async () => {
    const { AppTree } = await freshPage();
    render(<AppTree />);
    await screen.findByRole("button", { name: "Louvor" });
    const prewarm = await prewarmMock();
    await waitFor(() => expect(prewarm).toHaveBeenCalledTimes(1));
    expect(prewarm.mock.calls[0]).toEqual([]);
  });

  it("opens on the songs tab with defaults when init_database fails, without the error screen", async () => {
    const { shell, AppTree } = await freshPage();
    shell.mockCommand("init_database", () => {
      throw "Erro ao ler setting: invalid type";
    });
    // The update check runs a while after the start; on a busy machine, before the check below.
    shell.mockCommand("plugin:updater|check", () => null);
    render(<AppTree />);

    expect(await screen.findByRole("button", { name: "Louvor" })).toHaveAttribute("aria-current", "page");
    await waitFor(() => expect(shell.sentEvents()).toContainEqual(bootCompleted));
    const errors = shell.sentEvents().filter((e) => e.eventType === "error" && !isSyncError(e.payload));
    expect(errors).toEqual([
      {
        eventType: "error",
        payload: { source: "store.init", message: "Erro ao ler setting: invalid type" },
      },
    ]);
    // The boot searches nothing; the song list's own search may follow once its pause is over.
    const order = shell.calls.map((c) => c.cmd);
    expect(order.slice(order.indexOf("init_database"), order.indexOf("get_build_timestamp"))).not.toContain(
      "search_songs",
    );
    expect(screen.queryByText("Erro ao iniciar o app")).not.toBeInTheDocument();
    expect(document.documentElement).toHaveClass("dark");
  });

  it("shows the error screen after reporting a failed boot under both phases", async () => {
    const { shell, AppTree } = await freshPage();
    shell.mockCommand("get_build_timestamp", () => {
      throw "Falha ao ler build";
    });
    render(<AppTree />);

    expect(await screen.findByRole("heading", { name: "Erro ao iniciar o app" })).toBeInTheDocument();
    const region = screen.getByRole("region", { name: "Mensagem de erro" });
    expect(region).toHaveTextContent("Falha ao ler build");
    expect(
      screen.getByText(/o relatório de erro foi salvo e poderá ser enviado na próxima abertura\./),
    ).toBeInTheDocument();
    expect(screen.getByText(/^v0\.3\.2 · /)).toBeInTheDocument();

    const events = shell.sentEvents().map((e) => e.eventType);
    expect(events).toContain("boot.start");
    expect(events).not.toContain("boot.completed");
    const errors = bootErrors(shell);
    expect(errors).toEqual([
      { source: "boot.bootstrap", message: "Falha ao ler build" },
      { source: "boot.plixo", message: "Falha ao ler build" },
    ]);
    const reports = shell.callsOf("report_boot_error");
    expect(reports.map((r) => [r.phase, r.message])).toEqual([
      ["bootstrap", "Falha ao ler build"],
      ["plixo-render", "Falha ao ler build"],
    ]);
    expect(typeof reports[0].stack).toBe("string");
  });

  it("keeps the restart button disabled while the relaunch is pending and enables it on failure", async () => {
    const { shell, AppTree } = await freshPage();
    shell.mockCommand("get_build_timestamp", () => {
      throw "x";
    });
    let failRestart: (reason: string) => void = () => {};
    shell.mockCommand("plugin:process|restart", () => new Promise((_, reject) => (failRestart = reject)));
    shell.mockCommand("plugin:process|exit", () => new Promise(() => {}));
    render(<AppTree />);
    const user = userEvent.setup();

    await user.click(await screen.findByRole("button", { name: "Reiniciar app" }));
    const pending = screen.getByRole("button", { name: "Reiniciando..." });
    expect(pending).toBeDisabled();
    expect(shell.callsOf("plugin:process|restart")).toEqual([{}]);

    await act(async () => failRestart("relaunch indisponível"));
    expect(await screen.findByRole("button", { name: "Reiniciar app" })).toBeEnabled();
    expect(consoleError).toHaveBeenCalledWith("[ErrorBoundary] relaunch() falhou:", "relaunch indisponível");

    await user.click(screen.getByRole("button", { name: "Fechar" }));
    expect(shell.callsOf("plugin:process|exit")).toEqual([{ code: 1 }]);
  });

  it("logs a failed crash-report write of the error boundary", async () => {
    const { shell, AppTree } = await freshPage();
    shell.mockCommand("get_build_timestamp", () => {
      throw "x";
    });
    shell.mockCommand("report_boot_error", () => {
      throw "disco cheio";
    });
    render(<AppTree />);
    await screen.findByText("Erro ao iniciar o app");
    await waitFor(() =>
      expect(consoleError).toHaveBeenCalledWith("[ErrorBoundary] Falha ao reportar boot error:", "disco cheio"),
    );
  });

  it("joins the boot in flight when the root mounts again, and completes it once", async () => {
    const { shell, AppTree } = await freshPage();
    let answer: (value: unknown) => void = () => {};
    shell.mockCommand("init_database", () => new Promise((resolve) => (answer = resolve)));
    const first = render(<AppTree />);
    await waitFor(() => expect(shell.callsOf("init_database")).toHaveLength(1));
    first.unmount();
    render(<AppTree />);
    expect(screen.getByRole("progressbar", { name: "Carregando app" })).toHaveAttribute("aria-valuenow", "30");

    await act(async () => answer({ collections: [], settings: {}, lastSyncAt: null, autoSyncEnabled: true }));
    await screen.findByRole("button", { name: "Louvor" });
    await waitFor(() => expect(shell.sentEvents()).toContainEqual(bootCompleted));
    expect(shell.callsOf("init_database")).toHaveLength(1);
    expect(shell.callsOf("get_build_timestamp")).toHaveLength(1);
    expect((await prewarmMock()).mock.calls).toHaveLength(1);
    const names = shell.sentEvents().map((e) => e.eventType);
    expect(names.filter((n) => n === "boot.start")).toHaveLength(1);
    expect(names.filter((n) => n === "boot.completed")).toHaveLength(1);
  });

  it("does not boot again when the root mounts again after initialisation", async () => {
    const { shell, AppTree } = await freshPage();
    const { unmount } = render(<AppTree />);
    await screen.findByRole("button", { name: "Louvor" });
    await waitFor(() => expect(shell.sentEvents()).toContainEqual(bootCompleted));
    await waitFor(() => expect(screen.queryByRole("progressbar")).not.toBeInTheDocument());
    unmount();

    render(<AppTree />);
    await screen.findByRole("button", { name: "Louvor" });
    expect(screen.queryByRole("progressbar")).not.toBeInTheDocument();
    expect(shell.callsOf("init_database")).toHaveLength(1);
    expect(shell.sentEvents().filter((e) => e.eventType === "boot.start")).toHaveLength(1);
    expect(shell.sentEvents().filter((e) => e.eventType === "app_opened")).toHaveLength(1);
  });
});

describe("routes", () => {
  it("draws nothing and boots nothing on an unknown route", async () => {
    const { shell, AppTree } = await freshPage("#/nope");
    const { container } = render(<AppTree />);
    await act(async () => {});
    expect(container).toBeEmptyDOMElement();
    expect(shell.calls).toEqual([]);
    expect(document.documentElement).toHaveClass("dark");
  });

  it("draws the projection page dark, without the boot", async () => {
    const { shell, AppTree } = await freshPage("#/projection");
    shell.mockCommand("get_current_slide", () => null);
    render(<AppTree />);
    await act(async () => {});
    expect(screen.getByTestId("projection-slide")).toBeInTheDocument();
    expect(screen.queryByRole("progressbar")).not.toBeInTheDocument();
    // Only the projection page's own contact with the back end: its slides and the projection's end.
    expect(shell.calls.map((c) => c.cmd)).toEqual(["plugin:event|listen", "plugin:event|listen", "get_current_slide"]);
    expect(shell.calls.filter((c) => c.cmd === "plugin:event|listen").map((c) => c.args.event)).toEqual([
      "update_projection",
      "projection-closed",
    ]);
    expect(document.documentElement).toHaveClass("dark");
  });
});

describe("layout of the main window", () => {
  async function bootedPage(settings: Record<string, string> = {}) {
    const page = await freshPage();
    page.shell.mockCommand("init_database", () => ({
      collections: [],
      settings,
      lastSyncAt: null,
      autoSyncEnabled: true,
    }));
    render(<page.AppTree />);
    await screen.findByRole("button", { name: "Louvor" });
    return page;
  }

  it("names the rail's buttons and marks only the active tab", async () => {
    await bootedPage();
    const nav = screen.getByRole("navigation");
    for (const name of ["Louvor", "Bíblia", "Galeria", "Relógio", "Editar", "Suporte", "Opções"]) {
      expect(within(nav).getByRole("button", { name })).toBeInTheDocument();
    }
    expect(within(nav).getByText("v0.3.2")).toBeInTheDocument();
    expect(within(nav).getByRole("img", { name: "Cantrela.app" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Louvor" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("button", { name: "Bíblia" })).not.toHaveAttribute("aria-current");
    expect(screen.getByRole("button", { name: "Opções" })).toHaveAttribute("aria-pressed", "false");
  });

  it.each([
    ["a stored 'system'", { theme: "system" }],
    ["no stored theme", {}],
    ["an unknown text", { theme: "Light" }],
  ])("opens dark with %s and toggles to light, saving each change", async (_case, settings) => {
    const { shell } = await bootedPage(settings);
    const user = userEvent.setup();
    expect(document.documentElement).toHaveClass("dark");
    const toggle = screen.getByRole("button", { name: "Mudar para tema claro" });
    expect(toggle).toHaveAttribute("aria-pressed", "true");
    expect(toggle).toHaveAttribute("title", "Mudar para tema claro");

    await user.click(toggle);
    expect(document.documentElement).not.toHaveClass("dark");
    const back = screen.getByRole("button", { name: "Mudar para tema escuro" });
    expect(back).toHaveAttribute("aria-pressed", "false");
    await user.click(back);
    expect(document.documentElement).toHaveClass("dark");
    expect(shell.callsOf("save_setting")).toEqual([
      { key: "theme", value: "light" },
      { key: "theme", value: "dark" },
    ]);
  });

  it("saves the default projection mode on every entry into the Bible tab", async () => {
    const { shell } = await bootedPage();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Bíblia" }));
    expect(screen.getByRole("heading", { name: "Bíblia Sagrada (ARC)" })).toBeInTheDocument();
    expect(screen.getByText("Navegação por Livros")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Bíblia" }));
    await user.click(screen.getByRole("button", { name: "Louvor" }));
    await user.click(screen.getByRole("button", { name: "Bíblia" }));

    expect(shell.callsOf("save_setting")).toEqual([
      { key: "projectionMode", value: "default" },
      { key: "projectionMode", value: "default" },
    ]);
    const tabs = shell
      .sentEvents()
      .filter((e) => e.eventType === "tab_changed")
      .map((e) => e.payload);
    expect(tabs).toEqual([{ tab: "bible" }, { tab: "bible" }, { tab: "songs" }, { tab: "bible" }]);
    expect(shell.loggedActions()).toContainEqual({
      action: "change_setting",
      details: { key: "projectionMode" },
    });
  });

  it("shows the settings placeholder with no tab marked current", async () => {
    await bootedPage();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Opções" }));
    expect(screen.getByRole("heading", { name: "Painel de Configurações" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Opções" })).toHaveAttribute("aria-pressed", "true");
    for (const name of ["Louvor", "Bíblia", "Galeria", "Relógio", "Editar"]) {
      expect(screen.getByRole("button", { name })).not.toHaveAttribute("aria-current");
    }
  });

  it.each([["Galeria", "Galeria de Imagens", "Imagens para Projeção"]])(
    "gives the %s tab its side column",
    async (tab, title, subtitle) => {
      await bootedPage();
      await userEvent.setup().click(screen.getByRole("button", { name: tab }));
      expect(screen.getByRole("heading", { name: title })).toBeInTheDocument();
      expect(screen.getByText(subtitle)).toBeInTheDocument();
    },
  );

  it("expands a collapsed service list when its list grows", async () => {
    const { stores } = await bootedPage();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Bíblia" }));
    const panel = () => screen.getByRole("button", { name: /Textos Bíblicos/ });
    expect(panel()).toHaveAttribute("aria-expanded", "false");

    act(() =>
      stores.bible.setState((s) => ({
        biblePlaylist: [...s.biblePlaylist, { title: "João 3", content: "", collection: "Bíblia" }],
      })),
    );
    expect(panel()).toHaveAttribute("aria-expanded", "true");
  });
});
