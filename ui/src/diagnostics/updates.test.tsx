import { act, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callsOf, deliverEvent, mockCommand, sentEvents, setShellConfig } from "@/test/shell-mock";
import { UpdateBanner, downloadPercent } from "./UpdateBanner";
import { MACOS_UPDATE_URL, resetUpdateEndpoints } from "./updateEndpoints";
import { useUpdateCheck } from "./useUpdateCheck";
import { useUpdater } from "./useUpdater";
import { useUpdateStore } from "./useUpdateStore";

const initialStore = useUpdateStore.getState();

beforeEach(() => {
  vi.useFakeTimers();
  resetUpdateEndpoints();
  useUpdateStore.setState(initialStore, true);
  vi.spyOn(console, "error").mockImplementation(() => {});
  mockCommand("plugin:process|exit", () => null);
  mockCommand("plugin:process|restart", () => null);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const state = () => useUpdateStore.getState();
const flush = () => act(async () => {});
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

function offer(version: string | null) {
  mockCommand("plugin:updater|check", () => (version ? { version } : null));
}

// A promise whose settling the test decides.
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function Banner() {
  return <UpdateBanner />;
}

async function clickText(name: string) {
  await act(async () => {
    screen.getByRole("button", { name }).click();
  });
}

describe("downloadPercent", () => {
  it.each([
    [null, 0],
    [{ downloaded: 500, total: 0 }, 0],
    [{ downloaded: 1, total: 200 }, 1],
    [{ downloaded: 1, total: 300 }, 0],
    [{ downloaded: 5, total: 10 }, 50],
    [{ downloaded: 10, total: 10 }, 100],
  ])("%j → %i %%", (progress, percent) => {
    expect(downloadPercent(progress)).toBe(percent);
  });
});

describe("checks", () => {
  it("run 5 s after mount, every 30 min and on reconnect, never announcing an up-to-date version", async () => {
    offer(null);
    renderHook(() => useUpdateCheck());
    await advance(4_999);
    expect(callsOf("plugin:updater|check")).toHaveLength(0);
    await advance(1);
    expect(callsOf("plugin:updater|check")).toHaveLength(1);
    await advance(1_800_000);
    expect(callsOf("plugin:updater|check")).toHaveLength(2);
    act(() => void window.dispatchEvent(new Event("online")));
    await flush();
    expect(callsOf("plugin:updater|check")).toHaveLength(3);
    expect(state().updateStatus).toBe("idle");

    const showSuccess = vi.fn();
    const { result } = renderHook(() => useUpdater({ showSuccess }));
    await act(() => result.current.checkForUpdate());
    expect(showSuccess).toHaveBeenCalledWith("Versão atualizada!");
    expect(showSuccess).toHaveBeenCalledTimes(1);
  });

  it("offline, nothing is asked and nothing changes", async () => {
    mockCommand("check_connectivity", () => false);
    offer("0.3.3");
    renderHook(() => useUpdateCheck());
    const { result } = renderHook(() => useUpdater());
    await advance(5_000);
    await act(() => result.current.checkForUpdate());
    await act(() => result.current.downloadAndInstall());
    expect(callsOf("plugin:updater|check")).toHaveLength(0);
    expect(callsOf("get_platform")).toHaveLength(0);
    expect(state().updateStatus).toBe("idle");
  });

  it("a build without a release host asks nothing at all", async () => {
    setShellConfig({ releaseUrl: "" });
    offer("0.3.3");
    const showSuccess = vi.fn();
    renderHook(() => useUpdateCheck());
    const { result } = renderHook(() => useUpdater({ showSuccess }));
    await advance(5_000);
    await act(() => result.current.checkForUpdate());
    expect(callsOf("check_connectivity")).toHaveLength(0);
    expect(callsOf("plugin:updater|check")).toHaveLength(0);
    expect(showSuccess).not.toHaveBeenCalled();
    expect(state().updateStatus).toBe("idle");
  });

  it("a failed check reports to telemetry and shows the generic error", async () => {
    mockCommand("plugin:updater|check", () => {
      throw "Erro ao verificar atualização: HTTP 500 Internal Server Error";
    });
    render(<Banner />);
    renderHook(() => useUpdateCheck());
    await advance(5_000);
    expect(state().updateStatus).toBe("error");
    expect(screen.getByRole("alert")).toHaveTextContent("Erro ao atualizar");
    expect(sentEvents()).toContainEqual({
      eventType: "error",
      payload: { source: "updater.check", message: "Erro ao verificar atualização: HTTP 500 Internal Server Error" },
    });
  });
});

describe("banner", () => {
  it("offers a release found; Dispensar hides it until the next check", async () => {
    offer("0.3.3");
    render(<Banner />);
    renderHook(() => useUpdateCheck());
    await advance(5_000);
    const banner = screen.getByRole("status");
    expect(banner).toHaveTextContent("Nova versão 0.3.3 disponível");
    expect(banner).toHaveAttribute("aria-live", "polite");
    expect(screen.getByRole("button", { name: "Atualizar agora" })).toBeInTheDocument();
    await clickText("Dispensar");
    expect(screen.queryByRole("status")).toBeNull();
    act(() => void window.dispatchEvent(new Event("online")));
    await flush();
    expect(screen.getByRole("status")).toHaveTextContent("Nova versão 0.3.3 disponível");
  });

  it("the manual link asks the shell to open the download page and never navigates", async () => {
    mockCommand("plugin:opener|open_url", () => null);
    useUpdateStore.setState({ updateStatus: "error", updateError: null });
    render(<Banner />);
    const link = screen.getByRole("link", { name: "Atualizar manualmente (abre no navegador)" });
    expect(screen.getByRole("alert")).toHaveAttribute("aria-live", "assertive");
    expect(screen.getByRole("alert")).toHaveTextContent("Você também pode atualizar manualmente");
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    await act(async () => void link.dispatchEvent(click));
    expect(click.defaultPrevented).toBe(true);
    expect(callsOf("plugin:opener|open_url")).toEqual([{ url: "http://127.0.0.1:9/projecao-app" }]);
  });

  it("with no pending update on this platform, Tentar novamente goes back to idle", async () => {
    mockCommand("get_platform", () => "linux-x86_64");
    useUpdateStore.setState({ updateStatus: "error" });
    render(<Banner />);
    await clickText("Tentar novamente");
    expect(state().updateStatus).toBe("idle");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("downloadAndInstall", () => {
  it("macOS: downloads and verifies the image, opens it and quits 5 s later", async () => {
    mockCommand("get_platform", () => "macos-aarch64");
    const download = deferred<string>();
    mockCommand("download_dmg", () => download.promise);
    mockCommand("mount_and_open_dmg", () => null);
    const showSuccess = vi.fn();
    useUpdateStore.setState({ updateStatus: "available", updateVersion: "0.3.3" });
    render(<Banner />);
    const { result } = renderHook(() => useUpdater({ showSuccess }));

    act(() => void result.current.downloadAndInstall());
    await flush();
    expect(callsOf("download_dmg")).toEqual([{ url: MACOS_UPDATE_URL, signatureUrl: MACOS_UPDATE_URL + ".sig" }]);
    expect(MACOS_UPDATE_URL).toBe("http://127.0.0.1:9/download/Cantrela-macOS.dmg");
    act(() => deliverEvent("update-download-progress", { downloaded: 1000, total: 0 }));
    expect(screen.getByRole("status")).toHaveTextContent("Baixando atualização...0%");
    act(() => deliverEvent("update-download-progress", { downloaded: 1000, total: 4000 }));
    expect(screen.getByRole("progressbar", { name: "Progresso do download" })).toHaveAttribute("aria-valuenow", "25");
    // Another request during the download is ignored, from this instance or another one.
    const other = renderHook(() => useUpdater()).result;
    await act(() => other.current.downloadAndInstall());
    await act(() => result.current.downloadAndInstall());
    expect(callsOf("download_dmg")).toHaveLength(1);

    await act(async () => download.resolve("/tmp/cantrela-update-x/chorel-update.dmg"));
    await flush();
    expect(callsOf("mount_and_open_dmg")).toEqual([{ path: "/tmp/cantrela-update-x/chorel-update.dmg" }]);
    expect(state().updateStatus).toBe("opening");
    expect(state().updateProgress).toBeNull();
    expect(showSuccess).toHaveBeenCalledWith("Arraste o app para a pasta Aplicativos. Fechando em breve...");
    expect(screen.getByRole("status")).toHaveTextContent(
      "Arraste o app para a pasta Aplicativos. Fechando em breve...",
    );
    await advance(4_999);
    expect(callsOf("plugin:process|exit")).toHaveLength(0);
    await advance(1);
    expect(callsOf("plugin:process|exit")).toEqual([{ code: 0 }]);
  });

  it.each([
    [
      "the back end's text",
      "Assinatura nao confere — artefato rejeitado",
      "Assinatura nao confere — artefato rejeitado",
    ],
    ["an empty text", "", "Erro desconhecido na atualização"],
    ["blanks only", "  ", "Erro desconhecido na atualização"],
  ])("a rejected command shows %s, logs it and sends the failure to telemetry", async (_what, failure, shown) => {
    mockCommand("get_platform", () => "macos-aarch64");
    mockCommand("download_dmg", () => {
      throw failure;
    });
    useUpdateStore.setState({ updateStatus: "error", updateError: "antes" });
    render(<Banner />);
    await clickText("Tentar novamente");
    await flush();
    expect(state().updateStatus).toBe("error");
    expect(state().updateError).toBe(shown);
    expect(screen.getByRole("alert")).toHaveTextContent(shown);
    expect(screen.getByRole("button", { name: "Tentar novamente" })).toBeEnabled();
    expect(console.error).toHaveBeenCalledWith("[Updater] Falha na atualização:", shown);
    expect(sentEvents()).toContainEqual({
      eventType: "error",
      payload: { source: "updater.install", message: failure },
    });
  });

  it("Linux: the shell updater installs the release offered and the program relaunches 2 s later", async () => {
    mockCommand("get_platform", () => "linux-x86_64");
    offer("0.3.3");
    const install = deferred<null>();
    mockCommand("plugin:updater|download_and_install", () => install.promise);
    const showSuccess = vi.fn();
    render(<Banner />);
    const { result } = renderHook(() => useUpdater({ showSuccess }));
    await act(() => result.current.checkForUpdate());
    expect(screen.getByRole("status")).toHaveTextContent("Nova versão 0.3.3 disponível");

    await clickText("Atualizar agora");
    await flush();
    act(() => deliverEvent("update-download-progress", { downloaded: 0, total: 200 }));
    expect(state().updateProgress).toEqual({ downloaded: 0, total: 200 });
    act(() => deliverEvent("update-download-progress", { downloaded: 50, total: 200 }));
    act(() => deliverEvent("update-download-progress", { downloaded: 101, total: 200 }));
    expect(screen.getByRole("status")).toHaveTextContent("51%");
    await act(async () => install.resolve(null));
    await flush();
    expect(state().updateProgress).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent("Instalando atualização...");
    expect(showSuccess).not.toHaveBeenCalledWith("Atualização instalada. Reiniciando...");
    await advance(2_000);
    expect(callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("Linux: a refused release and a failed restart each end in the error with the retry offered", async () => {
    mockCommand("get_platform", () => "linux-x86_64");
    offer("0.3.3");
    let installs = 0;
    mockCommand("plugin:updater|download_and_install", () => {
      installs += 1;
      if (installs === 1)
        throw "Erro ao substituir executável: Arquivo baixado muito pequeno (0 bytes) — possível erro de download";
      return null;
    });
    mockCommand("plugin:process|restart", () => {
      throw "Não foi possível reiniciar: Exec format error (os error 8)";
    });
    render(<Banner />);
    const { result } = renderHook(() => useUpdater());
    await act(() => result.current.checkForUpdate());
    await clickText("Atualizar agora");
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Erro ao substituir executável: Arquivo baixado muito pequeno (0 bytes) — possível erro de download",
    );
    expect(sentEvents()).toContainEqual({
      eventType: "error",
      payload: {
        source: "updater.install",
        message: "Erro ao substituir executável: Arquivo baixado muito pequeno (0 bytes) — possível erro de download",
      },
    });

    // The release is still offered: trying again installs it.
    await clickText("Tentar novamente");
    await flush();
    expect(installs).toBe(2);
    expect(screen.getByRole("status")).toHaveTextContent("Instalando atualização...");
    await advance(2_000);
    expect(callsOf("plugin:process|restart")).toHaveLength(1);
    await flush();
    expect(state().updateStatus).toBe("error");
    expect(screen.getByRole("alert")).toHaveTextContent("Não foi possível reiniciar: Exec format error (os error 8)");
    expect(screen.getByRole("button", { name: "Tentar novamente" })).toBeEnabled();
    expect(sentEvents()).toContainEqual({
      eventType: "error",
      payload: { source: "updater.install", message: "Não foi possível reiniciar: Exec format error (os error 8)" },
    });
  });

  it("a content length the shell does not know counts as 0", async () => {
    mockCommand("get_platform", () => "linux-x86_64");
    offer("0.3.3");
    const install = deferred<null>();
    mockCommand("plugin:updater|download_and_install", () => install.promise);
    const { result } = renderHook(() => useUpdater());
    await act(() => result.current.checkForUpdate());
    act(() => void result.current.downloadAndInstall());
    await flush();
    act(() => deliverEvent("update-download-progress", { downloaded: 10, total: 0 }));
    expect(state().updateProgress).toEqual({ downloaded: 10, total: 0 });
    expect(downloadPercent(state().updateProgress)).toBe(0);
    await act(async () => install.reject("Erro ao substituir executável: x"));
    expect(state().updateStatus).toBe("error");
    expect(state().updateError).toBe("Erro ao substituir executável: x");
  });

  it("Windows: the program is downloaded and launch_and_exit runs 2 s later", async () => {
    mockCommand("get_platform", () => "windows-x86_64");
    mockCommand("download_and_replace_exe", () => "C:/Cantrela/novo.exe");
    mockCommand("launch_and_exit", () => null);
    const showSuccess = vi.fn();
    const { result } = renderHook(() => useUpdater({ showSuccess }));
    await act(() => result.current.downloadAndInstall());
    expect(callsOf("download_and_replace_exe")).toEqual([
      {
        url: "http://127.0.0.1:9/download/Cantrela-Windows-update.exe",
        signatureUrl: "http://127.0.0.1:9/download/Cantrela-Windows-update.exe.sig",
      },
    ]);
    expect(state().updateStatus).toBe("installing");
    expect(showSuccess).toHaveBeenCalledWith("Atualização baixada. Reiniciando...");
    await advance(1_999);
    expect(callsOf("launch_and_exit")).toHaveLength(0);
    await advance(1);
    expect(callsOf("launch_and_exit")).toEqual([{ exePath: "C:/Cantrela/novo.exe" }]);
  });

  it("a failed platform question is asked again next time; an answer is kept", async () => {
    let answer: () => string = () => {
      throw "falhou";
    };
    mockCommand("get_platform", () => answer());
    const { result } = renderHook(() => useUpdater());
    await act(() => result.current.downloadAndInstall());
    expect(state().updateStatus).toBe("error");
    answer = () => "linux-x86_64";
    await act(() => result.current.downloadAndInstall());
    await act(() => result.current.downloadAndInstall());
    expect(callsOf("get_platform")).toHaveLength(2);
    expect(state().updateStatus).toBe("idle");
  });
});

describe("UB1 a check during an install", () => {
  it("leaves the download's state: no 'checking', no offer again, the progress kept; then the installing state", async () => {
    mockCommand("get_platform", () => "linux-x86_64");
    offer("0.3.3");
    const install = deferred<null>();
    mockCommand("plugin:updater|download_and_install", () => install.promise);
    render(<Banner />);
    renderHook(() => useUpdateCheck());
    const panel = renderHook(() => useUpdater({ showSuccess: vi.fn() })).result;
    await advance(5_000);
    expect(screen.getByRole("status")).toHaveTextContent("Nova versão 0.3.3 disponível");
    await clickText("Atualizar agora");
    await flush();
    act(() => deliverEvent("update-download-progress", { downloaded: 50, total: 200 }));
    const downloading = { updateStatus: "downloading", updateProgress: { downloaded: 50, total: 200 } };
    expect(state()).toMatchObject(downloading);

    // The periodic check, a reconnection and the settings panel's button, each during the download.
    const seen: string[] = [];
    const unsubscribe = useUpdateStore.subscribe((s) => seen.push(s.updateStatus));
    await advance(1_800_000);
    act(() => void window.dispatchEvent(new Event("online")));
    await flush();
    await act(() => panel.current.checkForUpdate());
    expect(callsOf("plugin:updater|check")).toHaveLength(1);
    expect(seen.filter((s) => s !== "downloading")).toEqual([]);
    expect(state()).toMatchObject(downloading);
    expect(screen.getByRole("status")).toHaveTextContent("Baixando atualização...25%");
    expect(screen.queryByRole("button", { name: "Atualizar agora" })).toBeNull();

    await act(async () => install.resolve(null));
    await flush();
    expect(state().updateStatus).toBe("installing");
    act(() => void window.dispatchEvent(new Event("online")));
    await act(() => panel.current.checkForUpdate());
    expect(callsOf("plugin:updater|check")).toHaveLength(1);
    expect(screen.getByRole("status")).toHaveTextContent("Instalando atualização...");
    unsubscribe();
  });

  it("two checks at once from different hooks ask the shell once; the next check after them runs", async () => {
    const answer = deferred<{ version: string } | null>();
    mockCommand("plugin:updater|check", () => answer.promise);
    const a = renderHook(() => useUpdater()).result;
    const b = renderHook(() => useUpdater()).result;
    let first!: Promise<void>;
    act(() => void (first = a.current.checkForUpdate()));
    await act(() => b.current.checkForUpdate());
    expect(callsOf("plugin:updater|check")).toHaveLength(1);
    expect(state().updateStatus).toBe("checking");
    await act(async () => {
      answer.resolve({ version: "0.3.3" });
      await first;
    });
    expect(state()).toMatchObject({ updateStatus: "available", updateVersion: "0.3.3", updateBusy: false });
    await act(() => b.current.checkForUpdate());
    expect(callsOf("plugin:updater|check")).toHaveLength(2);
  });
});
