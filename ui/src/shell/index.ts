// The page's whole contact with the native shell. Tests replace this module.
import { createPlugins } from "./plugins";
import { invoke, listen } from "./transport";

export { invoke, listen, emit, convertFileSrc, shellConfig } from "./transport";
export type * from "./types";
export { UPDATER_DOWNLOAD_EVENT } from "./plugins";

export const {
  windowPlugin,
  webviewPlugin,
  dialogPlugin,
  fsPlugin,
  openerPlugin,
  processPlugin,
  updaterPlugin,
} = createPlugins(invoke, listen);
