import { typedBridge } from "./commands";
import type {
  DialogOpenOptions,
  Invoke,
  LogicalPosition,
  LogicalSize,
  UpdateInfo,
  WebviewWindowOptions,
} from "./types";

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Wrappers of the shell's plugin operations, over any invoke. */
export function createPlugins(invoke: Invoke) {
  const { call } = typedBridge(invoke);
  const done = () => undefined;

  const windowPlugin = {
    getAllWindows: () => call("plugin:window|get_all_windows"),
    outerPosition: (label: string) => call("plugin:window|outer_position", { label }),
    show: (label: string) => call("plugin:window|show", { label }).then(done),
    hide: (label: string) => call("plugin:window|hide", { label }).then(done),
    destroy: (label: string) => call("plugin:window|destroy", { label }).then(done),
    close: (label: string) => call("plugin:window|close", { label }).then(done),
    setFocus: (label: string) => call("plugin:window|set_focus", { label }).then(done),
    center: (label: string) => call("plugin:window|center", { label }).then(done),
    setFullscreen: (label: string, value: boolean) => call("plugin:window|set_fullscreen", { label, value }).then(done),
    setSimpleFullscreen: (label: string, value: boolean) =>
      call("plugin:window|set_simple_fullscreen", { label, value }).then(done),
    setAlwaysOnTop: (label: string, value: boolean) =>
      call("plugin:window|set_always_on_top", { label, value }).then(done),
    setPosition: (label: string, value: LogicalPosition) =>
      call("plugin:window|set_position", { label, value }).then(done),
    setSize: (label: string, value: LogicalSize) => call("plugin:window|set_size", { label, value }).then(done),
    setTitle: (label: string, value: string) => call("plugin:window|set_title", { label, value }).then(done),
  };

  const webviewPlugin = {
    createWebviewWindow: (options: WebviewWindowOptions) =>
      call("plugin:webview|create_webview_window", { options }).then(done),
  };

  const dialogPlugin = {
    /** A path, a list of paths, or null when the operator cancels. */
    open: (options: DialogOpenOptions = {}) => call("plugin:dialog|open", { options }),
  };

  const fsPlugin = {
    readFile: (path: string) => call("plugin:fs|read_file", { path }).then(decodeBase64),
  };

  const openerPlugin = {
    openUrl: (url: string) => call("plugin:opener|open_url", { url }).then(done),
  };

  const processPlugin = {
    exit: (code: number) => call("plugin:process|exit", { code }),
    restart: () => call("plugin:process|restart"),
  };

  const updaterPlugin = {
    /** The release offered (the shell keeps it for the install); null when none is newer. */
    check: (): Promise<UpdateInfo | null> => call("plugin:updater|check"),
    /** Downloads, verifies and installs the release the last check offered; resolves once installed. */
    downloadAndInstall: () => call("plugin:updater|download_and_install").then(done),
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
