import type {
  DialogOpenOptions,
  Invoke,
  LogicalPosition,
  LogicalSize,
  PhysicalPosition,
  UpdateInfo,
  WebviewWindowOptions,
} from "./types";

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Typed wrappers of the shell's plugin operations, over any invoke. */
export function createPlugins(invoke: Invoke) {
  const windowOp = (op: string) => (label: string) =>
    invoke<null>(`plugin:window|${op}`, { label }).then(() => undefined);
  const windowFlag = (op: string) => (label: string, value: boolean) =>
    invoke<null>(`plugin:window|${op}`, { label, value }).then(() => undefined);

  const windowPlugin = {
    getAllWindows: () => invoke<string[]>("plugin:window|get_all_windows"),
    outerPosition: (label: string) =>
      invoke<PhysicalPosition>("plugin:window|outer_position", { label }),
    show: windowOp("show"),
    hide: windowOp("hide"),
    destroy: windowOp("destroy"),
    close: windowOp("close"),
    setFocus: windowOp("set_focus"),
    center: windowOp("center"),
    setFullscreen: windowFlag("set_fullscreen"),
    setSimpleFullscreen: windowFlag("set_simple_fullscreen"),
    setAlwaysOnTop: windowFlag("set_always_on_top"),
    setPosition: (label: string, value: LogicalPosition) =>
      invoke<null>("plugin:window|set_position", { label, value }).then(() => undefined),
    setSize: (label: string, value: LogicalSize) =>
      invoke<null>("plugin:window|set_size", { label, value }).then(() => undefined),
    setTitle: (label: string, value: string) =>
      invoke<null>("plugin:window|set_title", { label, value }).then(() => undefined),
  };

  const webviewPlugin = {
    createWebviewWindow: (options: WebviewWindowOptions) =>
      invoke<null>("plugin:webview|create_webview_window", { options }).then(() => undefined),
  };

  const dialogPlugin = {
    /** A path, a list of paths, or null when the operator cancels. */
    open: (options: DialogOpenOptions = {}) =>
      invoke<string | string[] | null>("plugin:dialog|open", { options }),
  };

  const fsPlugin = {
    readFile: (path: string) =>
      invoke<string>("plugin:fs|read_file", { path }).then(decodeBase64),
  };

  const openerPlugin = {
    openUrl: (url: string) =>
      invoke<null>("plugin:opener|open_url", { url }).then(() => undefined),
  };

  const processPlugin = {
    exit: (code: number) => invoke<never>("plugin:process|exit", { code }),
    restart: () => invoke<never>("plugin:process|restart"),
  };

  const updaterPlugin = {
    check: () => invoke<UpdateInfo | null>("plugin:updater|check"),
    downloadAndInstall: (args: Record<string, unknown> = {}) =>
      invoke<null>("plugin:updater|download_and_install", args).then(() => undefined),
  };

  return {
    windowPlugin,
    webviewPlugin,
    dialogPlugin,
    fsPlugin,
    openerPlugin,
    processPlugin,
    updaterPlugin,
  };
}
