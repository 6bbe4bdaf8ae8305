import { useCallback, useEffect, useMemo, useRef } from "react";
import { trackError } from "@/frame/bridge";
import { ErrorSource } from "@/frame/vocabulary";
import { call, listen, processPlugin, updaterPlugin, type UnlistenFn } from "@/shell";
import { errorKind, errorText } from "@/shell/commands";
import { probeConnectivity } from "./probeConnectivity";
import { MACOS_UPDATE_URL, WINDOWS_UPDATE_URL, getPlatform, updatesConfigured } from "./updateEndpoints";
import { useUpdateStore } from "./useUpdateStore";

export interface UpdaterOptions {
  /** Receives a success text ("Versão atualizada!", …). */
  showSuccess?: (message: string) => void;
}

export interface Updater {
  checkForUpdate: () => Promise<void>;
  downloadAndInstall: () => Promise<void>;
}

const EXIT_DELAY_MS = 5_000;
const RELAUNCH_DELAY_MS = 2_000;

const store = () => useUpdateStore.getState();

/**
 * What a failed install shows: the back end's own text (commands reject with plain text), an
 * error's message, or a general text when the failure says nothing.
 */
function failureText(e: unknown): string {
  const text = typeof e === "string" ? e : e instanceof Error ? e.message : "";
  return text.trim() ? text : "Erro desconhecido na atualização";
}

/**
 * One availability check, unless a check or an install is under way. Only the on-demand check
 * passes `showSuccess`, so the timer's checks never announce "Versão atualizada!".
 */
export async function checkOnce(showSuccess?: (message: string) => void): Promise<void> {
  // A build without a release host asks nothing and shows nothing.
  if (!updatesConfigured()) return;
  if (!(await probeConnectivity())) return;
  if (!store().beginCheck()) return;
  try {
    // The shell keeps the release it offers for the install.
    const update = await updaterPlugin.check();
    if (update) {
      store().setUpdateVersion(update.version);
      store().setUpdateStatus("available");
    } else {
      store().setUpdateStatus("idle");
      showSuccess?.("Versão atualizada!");
    }
  } catch (e) {
    trackError(ErrorSource.updaterCheck, e);
    store().setUpdateStatus("error");
  } finally {
    store().endUpdateWork();
  }
}

export function useUpdater(options: UpdaterOptions = {}): Updater {
  const stopListening = useRef<UnlistenFn | null>(null);
  const showSuccess = useRef(options.showSuccess);
  showSuccess.current = options.showSuccess;

  useEffect(
    () => () => {
      stopListening.current?.();
      stopListening.current = null;
    },
    [],
  );

  const checkForUpdate = useCallback(() => checkOnce(showSuccess.current), []);

  const downloadAndInstall = useCallback(async () => {
    if (!(await probeConnectivity())) return;
    if (!store().beginInstall()) return;

    const fail = (e: unknown) => {
      const message = failureText(e);
      console.error("[Updater] Falha na atualização:", message);
      trackError(ErrorSource.updaterInstall, e);
      store().setUpdateError(message);
      store().setUpdateProgress(null);
      store().setUpdateStatus("error");
    };

    // Every download reports its progress as events while it runs.
    const withProgress = async <T>(run: () => Promise<T>): Promise<T> => {
      const stop = await listen("update-download-progress", (e) =>
        store().setUpdateProgress({ downloaded: e.payload.downloaded, total: e.payload.total }),
      );
      stopListening.current = stop;
      try {
        return await run();
      } finally {
        stop();
        stopListening.current = null;
        store().setUpdateProgress(null);
      }
    };

    try {
      const platform = await getPlatform();
      if (!platform.startsWith("macos") && !platform.startsWith("windows")) {
        // This system: the shell downloads, verifies and replaces the program file.
        await withProgress(() => updaterPlugin.downloadAndInstall());
        store().setUpdateStatus("installing");
        showSuccess.current?.("Atualização instalada. Reiniciando...");
        // A restart that fails shows the failure and offers the update again, never
        // "Instalando atualização..." for good.
        setTimeout(() => processPlugin.restart().catch(fail), RELAUNCH_DELAY_MS);
      } else if (platform.startsWith("macos")) {
        const path = await withProgress(() =>
          call("download_dmg", {
            url: MACOS_UPDATE_URL,
            signatureUrl: MACOS_UPDATE_URL + ".sig",
          }),
        );
        await call("mount_and_open_dmg", { path });
        store().setUpdateStatus("opening");
        showSuccess.current?.("Arraste o app para a pasta Aplicativos. Fechando em breve...");
        setTimeout(() => processPlugin.exit(0).catch(() => {}), EXIT_DELAY_MS);
      } else {
        const exePath = await withProgress(() =>
          call("download_and_replace_exe", {
            url: WINDOWS_UPDATE_URL,
            signatureUrl: WINDOWS_UPDATE_URL + ".sig",
          }),
        );
        store().setUpdateStatus("installing");
        showSuccess.current?.("Atualização baixada. Reiniciando...");
        setTimeout(() => {
          call("launch_and_exit", { exePath }).catch(() => {});
        }, RELAUNCH_DELAY_MS);
      }
    } catch (e) {
      // The shell holds no release to install (none was offered since it started): nothing to do.
      if (errorKind(errorText(e)) === "nothingPending") {
        store().setUpdateStatus("idle");
        return;
      }
      fail(e);
    } finally {
      store().endUpdateWork();
    }
  }, []);

  return useMemo(() => ({ checkForUpdate, downloadAndInstall }), [checkForUpdate, downloadAndInstall]);
}
