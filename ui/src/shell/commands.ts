// The bridge contract as the pages see it: every command of the back end's table
// (src/lib/command_table.cpp) and every plugin operation of the shell (plugin_table() in
// src/shell/plugins.cpp) with its arguments and result, the events the pages hear and send, and
// the one reading of a command's error text. `call`, `listen` and `emit` of "@/shell" are typed
// by these maps.
import type {
  DialogOpenOptions,
  EventCallback,
  Invoke,
  LogicalPosition,
  LogicalSize,
  PhysicalPosition,
  UnlistenFn,
  UpdateInfo,
  WebviewWindowOptions,
} from "./types";
export { errorText } from "./transport";

// ---------------------------------------------------------------- records the back end sends

/** A library song as the back end sends it. */
export interface Song {
  id: number;
  title: string;
  content: string;
  collection: string;
  apiId: string | null;
  number: number | null;
  themeName: string | null;
  isOverride: boolean;
  addedAt: string | null;
  audioUrl: string | null;
  subtitle: string[] | null;
}

export interface CollectionInfo {
  name: string;
  song_count: number;
}

export interface SearchResult {
  songs: Song[];
  total_count: number;
}

/** What `sync_songs_cmd` answers. */
export interface SyncCounts {
  updated: number;
  added: number;
  removed: number;
}

/** What `import_setlist` answers. */
export interface ImportSetlistResult {
  songs: Song[];
  notFoundTitles: string[];
}

export interface InitDatabaseResponse {
  collections: CollectionInfo[];
  settings: Record<string, string>;
  lastSyncAt: string | null;
  autoSyncEnabled: boolean;
}

/** A gallery picture as the back end lists it. */
export interface ImageInfo {
  filename: string;
  /** Absolute path in the data folder's images/. */
  path: string;
  size: number;
}

/** One connected monitor as `get_monitors` lists it; sizes and positions in physical pixels. */
export interface MonitorInfo {
  name: string;
  label: string;
  width: number;
  height: number;
  scale_factor: number;
  position_x: number;
  position_y: number;
}

export interface ActionEntry {
  action: string;
  details: string;
  timestamp: string;
}

/** The pending crash report as the back end answers it. */
export interface CrashData {
  report_id: string;
  error_message: string;
  error_details: string;
  action_log: ActionEntry[];
  os_info: string;
  timestamp: string;
  app_version: string | null;
  phase: string | null;
}

// A slide on the wire, either way: what every slide carries. Its other members, their names and
// kinds, are the slide record's (projection/slide.ts), through which alone slides are sent and read.

/** A slide as `project_slide` takes it, besides the monitor. */
export interface SlideArgs {
  title: string;
  content: string;
  itemType: string;
  [member: string]: unknown;
}

/** A slide as the back end delivers it to the projection page. */
export interface DeliveredSlide {
  title: string;
  content: string;
  item_type: string;
  [member: string]: unknown;
}

/** The download of an update, as it goes: bytes so far and in all (0 while unknown). */
export interface DownloadProgress {
  downloaded: number;
  total: number;
}

// ---------------------------------------------------------------- commands and operations

type Label = { label?: string };

/** Every command and plugin operation: its arguments (none: `undefined`) and its result. */
export interface Commands {
  // commands_frame.cpp
  init_database: { args: undefined; result: InitDatabaseResponse };
  save_setting: { args: { key: string; value: string }; result: null };
  get_build_timestamp: { args: undefined; result: number | null };
  cleanup_old_exe: { args: undefined; result: null };

  // commands_library.cpp
  add_song: {
    args: { title: string; content: string; collectionName: string; number?: number | null };
    result: null;
  };
  update_song: {
    args: { id: number; newTitle: string; content: string; collectionName: string; number?: number | null };
    result: null;
  };
  delete_song: { args: { id: number }; result: null };
  search_songs: { args: { query: string; category: string; limit?: number; offset?: number }; result: SearchResult };
  get_last_sync_time: { args: undefined; result: string | null };
  get_auto_sync_enabled: { args: undefined; result: boolean };
  set_auto_sync_enabled: { args: { enabled: boolean }; result: null };
  sync_songs_cmd: { args: undefined; result: SyncCounts };
  import_setlist: { args: { setlistId: string }; result: ImportSetlistResult };
  list_images: { args: undefined; result: ImageInfo[] };
  import_images: { args: { paths: string[] }; result: ImageInfo[] };
  delete_image: { args: { filename: string }; result: ImageInfo[] };
  image_thumbnail: { args: { path: string }; result: string };
  save_clock_background: { args: { path: string }; result: string };
  delete_clock_background: { args: undefined; result: null };
  save_projection_background: { args: { path: string }; result: string };
  get_cached_audio_path: { args: { audioUrl: string }; result: string | null };
  download_audio: { args: { audioUrl: string; playing?: boolean }; result: string };

  // commands_projection.cpp
  get_monitors: { args: undefined; result: MonitorInfo[] };
  // `generation`: the projection the request belongs to; one that was stopped shows nothing.
  // `standIn`: the monitor only stands in for the operator's, which went away; not remembered.
  project_slide: { args: { monitor: string; generation?: number; standIn?: boolean } & SlideArgs; result: null };
  project_image: { args: { path: string; monitor: string; generation?: number; standIn?: boolean }; result: null };
  prewarm_projection: { args: undefined; result: null };
  get_current_slide: { args: undefined; result: DeliveredSlide | null };
  close_projection: { args: { generation?: number }; result: null };
  reset_projection_window: { args: undefined; result: null };

  // commands_diagnostics.cpp
  track_event: { args: { eventType: string; payload?: string | null }; result: null };
  flush_telemetry: { args: undefined; result: null };
  log_action: { args: { action: string; details?: string | null }; result: null };
  report_boot_error: { args: { phase: string; message: string; stack?: string | null }; result: null };
  check_crash_report: { args: undefined; result: CrashData | null };
  send_crash_report: { args: undefined; result: null };
  dismiss_crash_report: { args: undefined; result: null };
  send_feedback: { args: { name: string; message: string }; result: null };
  check_connectivity: { args: undefined; result: boolean };
  get_platform: { args: undefined; result: string };
  download_dmg: { args: { url: string; signatureUrl: string }; result: string };
  mount_and_open_dmg: { args: { path: string }; result: null };
  // Refused on this platform, with a text that says so.
  launch_and_exit: { args: { exePath: string }; result: null };
  download_and_replace_exe: { args: { url: string; signatureUrl: string }; result: string };

  // The shell's plugin operations; `label` left out means the calling page's own window.
  "plugin:window|get_all_windows": { args: undefined; result: string[] };
  "plugin:window|outer_position": { args: Label; result: PhysicalPosition };
  "plugin:window|show": { args: Label; result: null };
  "plugin:window|hide": { args: Label; result: null };
  "plugin:window|destroy": { args: Label; result: null };
  "plugin:window|close": { args: Label; result: null };
  "plugin:window|set_focus": { args: Label; result: null };
  "plugin:window|center": { args: Label; result: null };
  "plugin:window|set_fullscreen": { args: Label & { value: boolean }; result: null };
  "plugin:window|set_simple_fullscreen": { args: Label & { value: boolean }; result: null };
  "plugin:window|set_always_on_top": { args: Label & { value: boolean }; result: null };
  "plugin:window|set_title": { args: Label & { value: string }; result: null };
  "plugin:window|set_position": { args: Label & { value: LogicalPosition }; result: null };
  "plugin:window|set_size": { args: Label & { value: LogicalSize }; result: null };
  "plugin:webview|create_webview_window": { args: { options: WebviewWindowOptions }; result: null };
  "plugin:event|listen": { args: { event: string }; result: number };
  "plugin:event|unlisten": { args: { event: string; eventId: number }; result: null };
  "plugin:event|emit": { args: { event: string; payload: unknown }; result: null };
  /** A path, a list of paths, or null when the operator cancels. */
  "plugin:dialog|open": { args: { options?: DialogOpenOptions }; result: string | string[] | null };
  /** The file's bytes as Base64 text. */
  "plugin:fs|read_file": { args: { path: string }; result: string };
  "plugin:opener|open_url": { args: { url: string }; result: null };
  "plugin:process|exit": { args: { code?: number }; result: never };
  "plugin:process|restart": { args: undefined; result: never };
  /** The release offered, held by the shell for the install; null when none is newer. */
  "plugin:updater|check": { args: undefined; result: UpdateInfo | null };
  /** Downloads, verifies and installs the release the last check offered. */
  "plugin:updater|download_and_install": { args: undefined; result: null };
  "plugin:app|version": { args: undefined; result: string };
  "plugin:app|name": { args: undefined; result: string };
  "plugin:app|identifier": { args: undefined; result: string };
}

/** The events between the back end and the pages, with their payloads. */
export interface Events {
  /** The back end's slide for the projection page. */
  update_projection: DeliveredSlide;
  /** The projection page listens and has asked for the current slide. */
  "projection-ready": Record<string, never>;
  /** The projection page drew the slide that carried this show token. */
  "projection-painted": { token: number };
  "projection-closed": { reason: "hidden" | "destroyed" };
  /** A navigation key pressed in the projection window. */
  "projection-key-press": { key: string };
  /** The download of an update, from `download_dmg` and from the shell's install alike. */
  "update-download-progress": DownloadProgress;
}

export type CommandName = keyof Commands;
export type ArgsOf<N extends CommandName> = Commands[N]["args"];
export type ResultOf<N extends CommandName> = Commands[N]["result"];
export type EventName = keyof Events;

/** Sends a command or plugin operation; rejects with the plain error text. */
export type Call = <N extends CommandName>(
  name: N,
  ...args: ArgsOf<N> extends undefined ? [] : object extends ArgsOf<N> ? [args?: ArgsOf<N>] : [args: ArgsOf<N>]
) => Promise<ResultOf<N>>;

export type Listen = <N extends EventName>(name: N, cb: EventCallback<Events[N]>) => Promise<UnlistenFn>;

export type Emit = <N extends EventName>(name: N, payload: Events[N]) => Promise<void>;

type RawListen = (name: string, cb: EventCallback<never>) => Promise<UnlistenFn>;
type RawEmit = (name: string, payload?: unknown) => Promise<void>;

/** The typed bridge over a transport (the shell's, or a test's fake). */
export function typedBridge(invoke: Invoke, listen?: RawListen, emit?: RawEmit) {
  const call = ((name: string, args?: Record<string, unknown>) => invoke(name, args)) as Call;
  const unavailable = () => Promise.reject("Ponte nativa indisponível");
  return {
    call,
    listen: (listen ?? unavailable) as Listen,
    emit: (emit ?? unavailable) as Emit,
  };
}

// ---------------------------------------------------------------- error texts

/**
 * What a command's failure means to the page: the song exists already, the shell holds no
 * release to install, or any other failure.
 */
export type ErrorKind = "duplicate" | "nothingPending" | "failure";

/** The kind of failure an error text reports; the markers are read here only. */
export function errorKind(text: string): ErrorKind {
  const lower = text.toLowerCase();
  if (lower.includes("já existe") || lower.includes("duplicate")) return "duplicate";
  if (lower.includes("nenhuma atualização pendente")) return "nothingPending";
  return "failure";
}
