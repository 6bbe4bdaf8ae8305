// The panes the start does not draw: each is its own file of code, read when first needed or
// once the song list is on screen (`preloadPanes`).
import { lazyPane } from "./lazyPane";

export const SettingsPanel = lazyPane(() => import("./settings/SettingsPanel").then((m) => m.SettingsPanel));
export const BibleBrowser = lazyPane(() => import("@/library/BibleBrowser").then((m) => m.BibleBrowser));
export const GallerySidebar = lazyPane(() => import("@/library/GallerySidebar").then((m) => m.GallerySidebar));
export const GalleryViewer = lazyPane(() => import("@/library/GalleryViewer").then((m) => m.GalleryViewer));
export const SongEditor = lazyPane(() => import("@/library/SongEditor").then((m) => m.SongEditor));
export const ClockView = lazyPane(() => import("@/clock/ClockView").then((m) => m.ClockView));
export const PresenterPanel = lazyPane(() => import("@/presenter/PresenterPanel").then((m) => m.PresenterPanel));
export const FeedbackDialog = lazyPane(() => import("@/diagnostics/FeedbackDialog").then((m) => m.FeedbackDialog));
export const CrashReportDialog = lazyPane(() =>
  import("@/diagnostics/CrashReportDialog").then((m) => m.CrashReportDialog),
);

const all = [
  PresenterPanel,
  SettingsPanel,
  BibleBrowser,
  GallerySidebar,
  GalleryViewer,
  SongEditor,
  ClockView,
  FeedbackDialog,
  CrashReportDialog,
];

/** Reads every pane of the main window's; settles when all are in. */
export function preloadPanes(): Promise<void> {
  return Promise.all(all.map((pane) => pane.preload())).then(() => {});
}
