import { call } from "@/shell";
import { prewarmProjectionWindow } from "@/projection/projectionScreen";
import { reportBootFailure, toError, trackError } from "@/frame/bridge";
import { ErrorSource } from "@/frame/vocabulary";
import { useBootstrapStore } from "./useBootstrapStore";
import { useUiStore } from "@/frame/useUiStore";
import { preloadPanes } from "./panes";

// Page-level: survives a new mount of the root, so a page boots once.
let bootRun: Promise<number | null> | null = null;
let bootBuildTs: number | null | undefined;
let splashCompleted = false;
// Settles once the splash has gone and the song list is on screen.
let listShown: () => void = () => {};
const listOnScreen = new Promise<void>((resolve) => {
  listShown = resolve;
});

/** The boot run in flight in this page, if any. */
export function bootRunInFlight(): Promise<number | null> | null {
  return bootRun;
}

/**
 * Starts the page's boot run. Resolves with the build time; when it rejects, the failure has
 * already been reported.
 */
export function startBootRun(): Promise<number | null> {
  const run = (async () => {
    await useBootstrapStore.getState().initializeStore();
    const buildTs = await call("get_build_timestamp");
    bootBuildTs = buildTs;
    // The projection window's web view and page cost the main thread and the processor a while:
    // made only once the operator has the list, they do not hold back its first paint.
    await listOnScreen;
    // The other panes' code is read now, so the first visit of a tab draws at once.
    preloadPanes().catch((error: unknown) => console.error("Erro ao carregar os painéis:", error));
    const monitor = useUiStore.getState().lastProjectedMonitor;
    await (monitor === null ? prewarmProjectionWindow() : prewarmProjectionWindow(monitor));
    return buildTs;
  })().catch((value: unknown) => {
    const error = toError(value);
    if (bootRun === run) bootRun = null;
    trackError(ErrorSource.bootBootstrap, error);
    reportBootFailure(error);
    throw error;
  });
  bootRun = run;
  run.then(
    () => {
      if (bootRun === run) bootRun = null;
    },
    () => {},
  );
  return run;
}

/** The build time once a boot run of this page has fetched it. */
export function knownBuildTs(): number | null | undefined {
  return bootBuildTs;
}

export function splashCompletedOnce(): boolean {
  return splashCompleted;
}

export function markSplashCompleted(): void {
  splashCompleted = true;
  listShown();
}
