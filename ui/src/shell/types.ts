/** Configuration the shell injects into every page before any script runs. */
export interface ShellConfig {
  /** Label of the window this page runs in ("main", "projection", …). */
  label: string;
  /** Origin of the product's site (song pages, manual download). */
  siteUrl: string;
  /** True when the program was started with --automation. */
  automation: boolean;
  /** Prefix of the release downloads ("…/"); empty when this build has no release host. */
  releaseUrl: string;
}

export type InvokeArgs = Record<string, unknown>;

/** Sends a command to the native side; rejects with the plain error text. */
export type Invoke = <T = unknown>(cmd: string, args?: InvokeArgs) => Promise<T>;

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventCallback<T = unknown> = (event: ShellEvent<T>) => void;

export type UnlistenFn = () => void;

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface LogicalPosition {
  x: number;
  y: number;
}

export interface LogicalSize {
  width: number;
  height: number;
}

export interface WebviewWindowOptions {
  label: string;
  url: string;
  title?: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  visible?: boolean;
  decorations?: boolean;
  resizable?: boolean;
  alwaysOnTop?: boolean;
  focus?: boolean;
  skipTaskbar?: boolean;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface DialogOpenOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

/** What the updater's check reports when a newer release is offered. */
export interface UpdateInfo {
  version: string;
  [key: string]: unknown;
}
