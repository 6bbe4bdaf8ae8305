// The page's whole contact with the native shell. Tests replace this module.
import { typedBridge } from "./commands";
import { createPlugins } from "./plugins";
import { emit as rawEmit, invoke, listen as rawListen } from "./transport";

export { convertFileSrc, shellConfig } from "./transport";
export type * from "./types";

/** The typed bridge: `call` a command or plugin operation, `listen` to and `emit` an event. */
export const { call, listen, emit } = typedBridge(invoke, rawListen, rawEmit);

export const { windowPlugin, webviewPlugin, dialogPlugin, fsPlugin, openerPlugin, processPlugin, updaterPlugin } =
  createPlugins(invoke);
