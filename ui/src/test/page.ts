// Loads the interface as a fresh page: page-level state and stores start over.
import { vi } from "vitest";

export async function freshPage(hash = "#/") {
  vi.resetModules();
  const shell = await import("@/test/shell-mock");
  const { AppTree } = await import("@/app/appEntry");
  const stores = {
    ui: (await import("@/frame/useUiStore")).useUiStore,
    appearance: (await import("@/frame/useAppearanceStore")).useAppearanceStore,
    songs: (await import("@/library/useSongsStore")).useSongsStore,
    bible: (await import("@/library/useBibleStore")).useBibleStore,
  };
  window.location.hash = hash;
  return { shell, AppTree, stores };
}
