import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { convertFileSrc, emit, invoke, listen, shellConfig } from "./transport";
import { createPlugins } from "./plugins";

type Message = { cmd: string; args: Record<string, unknown> };
let postMessage: ReturnType<typeof vi.fn<(m: Message) => Promise<unknown>>>;
const win = window as unknown as Record<string, unknown>;

beforeEach(() => {
  postMessage = vi.fn<(m: Message) => Promise<unknown>>(async () => null);
  win.webkit = { messageHandlers: { ipc: { postMessage } } };
});
afterEach(() => {
  delete win.webkit;
  delete win.__CANTRELA__;
});

const fire = (name: string, payload: unknown) =>
  (win.__CANTRELA_EVENT__ as (n: string, p: unknown) => void)(name, payload);

describe("invoke", () => {
  it("sends the command with an empty argument object by default and resolves with the reply", async () => {
    postMessage.mockResolvedValueOnce({ collections: [] });
    await expect(invoke("init_database")).resolves.toEqual({ collections: [] });
    expect(postMessage).toHaveBeenCalledWith({ cmd: "init_database", args: {} });
  });

  it.each<[string, unknown]>([
    ["an Error", new Error("Erro ao acessar banco: poisoned")],
    ["a text", "Erro ao acessar banco: poisoned"],
    ["an object with a message", { message: "Erro ao acessar banco: poisoned" }],
  ])("rejects with the plain error text when the bridge rejects with %s", async (_case, reason) => {
    postMessage.mockRejectedValueOnce(reason);
    await expect(invoke("save_setting", { key: "a", value: "b" })).rejects.toBe("Erro ao acessar banco: poisoned");
  });

  it("refuses a message nested deeper than the back end reads, without posting it", async () => {
    const nest = (levels: number) => {
      let v: unknown = 1;
      for (let i = 0; i < levels; i++) v = [v];
      return v;
    };
    // cmd/args take two levels: 998 more reach the limit exactly.
    await expect(invoke("track_event", { payload: nest(998) })).resolves.toBeNull();
    await expect(invoke("track_event", { payload: nest(100_000) })).rejects.toBe(
      "Mensagem inválida: aninhada em mais de 1000 níveis",
    );
    expect(postMessage).toHaveBeenCalledTimes(1);
  });

  it("rejects with a text when the page runs outside the shell", async () => {
    delete win.webkit;
    await expect(invoke("init_database")).rejects.toEqual(expect.any(String));
  });
});

describe("events", () => {
  it("delivers to listeners of that name until unlistened, then tells the shell", async () => {
    postMessage.mockImplementation(async ({ cmd }) => (cmd === "plugin:event|listen" ? 7 : null));
    const seen: unknown[] = [];
    const unlisten = await listen("projection-closed", (e) => seen.push(e));
    expect(postMessage).toHaveBeenCalledWith({
      cmd: "plugin:event|listen",
      args: { event: "projection-closed" },
    });

    fire("projection-closed", { reason: "hidden" });
    fire("update_projection", { title: "x" });
    expect(seen).toEqual([{ event: "projection-closed", payload: { reason: "hidden" } }]);

    unlisten();
    unlisten();
    fire("projection-closed", { reason: "destroyed" });
    expect(seen).toHaveLength(1);
    const unlistens = postMessage.mock.calls.filter(([m]) => m.cmd === "plugin:event|unlisten");
    expect(unlistens).toEqual([[{ cmd: "plugin:event|unlisten", args: { event: "projection-closed", eventId: 7 } }]]);
  });

  it("drops the callback and rejects when the shell refuses the listen", async () => {
    postMessage.mockRejectedValueOnce(new Error("Command plugin:event|listen not allowed by ACL"));
    const cb = vi.fn();
    await expect(listen("x", cb)).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    fire("x", 1);
    expect(cb).not.toHaveBeenCalled();
  });

  it("keeps other listeners going when one throws", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    postMessage.mockResolvedValue(1);
    const second = vi.fn();
    await listen("projection-ready", () => {
      throw new Error("boom");
    });
    await listen("projection-ready", second);
    fire("projection-ready", null);
    expect(second).toHaveBeenCalledWith({ event: "projection-ready", payload: null });
    expect(error).toHaveBeenCalled();
  });

  it("emits through the shell with a null payload when none is given", async () => {
    await emit("projection-ready");
    await emit("projection-painted", { token: 3 });
    expect(postMessage.mock.calls.map(([m]) => m)).toEqual([
      { cmd: "plugin:event|emit", args: { event: "projection-ready", payload: null } },
      { cmd: "plugin:event|emit", args: { event: "projection-painted", payload: { token: 3 } } },
    ]);
  });
});

describe("local files and configuration", () => {
  it.each([
    ["/home/ana/.cantrela/images/foto 1.png", "asset://localhost/%2Fhome%2Fana%2F.cantrela%2Fimages%2Ffoto%201.png"],
    ["/home/ana/.cantrela/clock-bg.jpg?x#y", "asset://localhost/%2Fhome%2Fana%2F.cantrela%2Fclock-bg.jpg%3Fx%23y"],
    ["/home/zé/ação.webp", "asset://localhost/%2Fhome%2Fz%C3%A9%2Fa%C3%A7%C3%A3o.webp"],
  ])("addresses %s", (path, url) => {
    expect(convertFileSrc(path)).toBe(url);
  });

  it("reads the injected configuration, with safe values when absent", () => {
    expect(shellConfig()).toEqual({ label: "main", siteUrl: "", automation: false, releaseUrl: "" });
    win.__CANTRELA__ = {
      label: "projection",
      siteUrl: "https://example.test",
      automation: true,
      releaseUrl: "https://releases.example.test/",
    };
    expect(shellConfig()).toEqual({
      label: "projection",
      siteUrl: "https://example.test",
      automation: true,
      releaseUrl: "https://releases.example.test/",
    });
  });
});

describe("plugin wrappers", () => {
  it("send the documented commands and decode file bytes", async () => {
    const sent: Message[] = [];
    const fake = async (cmd: string, args: Record<string, unknown> = {}) => {
      sent.push({ cmd, args });
      return cmd === "plugin:fs|read_file" ? btoa("\x00\xffPNG") : null;
    };
    const p = createPlugins(fake as never);
    await p.windowPlugin.setFullscreen("projection", true);
    await p.windowPlugin.setPosition("projection", { x: 1920, y: 0 });
    await p.webviewPlugin.createWebviewWindow({ label: "projection", url: "index.html#/projection", visible: false });
    await p.dialogPlugin.open({ multiple: false, filters: [{ name: "Imagens", extensions: ["png"] }] });
    const bytes = await p.fsPlugin.readFile("/home/ana/.cantrela/clock-bg.png");
    await p.openerPlugin.openUrl("https://example.test/projecao-app");
    await p.processPlugin.exit(1);

    expect(Array.from(bytes)).toEqual([0, 255, 80, 78, 71]);
    expect(sent).toEqual([
      { cmd: "plugin:window|set_fullscreen", args: { label: "projection", value: true } },
      { cmd: "plugin:window|set_position", args: { label: "projection", value: { x: 1920, y: 0 } } },
      {
        cmd: "plugin:webview|create_webview_window",
        args: { options: { label: "projection", url: "index.html#/projection", visible: false } },
      },
      {
        cmd: "plugin:dialog|open",
        args: { options: { multiple: false, filters: [{ name: "Imagens", extensions: ["png"] }] } },
      },
      { cmd: "plugin:fs|read_file", args: { path: "/home/ana/.cantrela/clock-bg.png" } },
      { cmd: "plugin:opener|open_url", args: { url: "https://example.test/projecao-app" } },
      { cmd: "plugin:process|exit", args: { code: 1 } },
    ]);
  });

  it("the updater's check answers the release offered, and the install asks the shell for it", async () => {
    const sent: string[] = [];
    const fake = async (cmd: string) => {
      sent.push(cmd);
      return cmd === "plugin:updater|check" ? { version: "0.3.3" } : null;
    };
    const p = createPlugins(fake as never);
    expect(await p.updaterPlugin.check()).toEqual({ version: "0.3.3" });
    await expect(p.updaterPlugin.downloadAndInstall()).resolves.toBeUndefined();
    expect(sent).toEqual(["plugin:updater|check", "plugin:updater|download_and_install"]);
  });
});
