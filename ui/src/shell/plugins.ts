import type {
  DialogOpenOptions,
  DownloadEvent,
  EventCallback,
  Invoke,
  LogicalPosition,
  LogicalSize,
  PhysicalPosition,
  UnlistenFn,
  Update,
  UpdateInfo,
  WebviewWindowOptions,
} from "./types";

type Listen = <T>(name: string, cb: EventCallback<T>) => Promise<UnlistenFn>;

/** The event the shell reports the updater's download on. */
export const UPDATER_DOWNLOAD_EVENT = "updater-download";

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Typed wrappers of the shell's plugin operations, over any invoke (and listen). */
export function createPlugins(invoke: Invoke, listen?: Listen) {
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

  const downloadAndInstall = async (onEvent?: (event: DownloadEvent) => void): Promise<void> => {
    const stop =
      onEvent && listen
        ? await listen<DownloadEvent>(UPDATER_DOWNLOAD_EVENT, (e) => onEvent(e.payload))
        : null;
    try {
      await invoke<null>("plugin:updater|download_and_install");
    } finally {
      stop?.();
    }
  };

  const updaterPlugin = {
    /** The release offered, as a handle that installs it; null when none is newer. */
    check: async (): Promise<Update | null> => {
      const info = await invoke<UpdateInfo | null>("plugin:updater|check");
      return info ? { ...info, downloadAndInstall } : null;
    },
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
