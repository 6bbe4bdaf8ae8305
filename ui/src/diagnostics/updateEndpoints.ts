import { call, shellConfig } from "@/shell";

/** Wait before the first check once the main window's root mounts. */
export const FIRST_CHECK_DELAY_MS = 5_000;
/** Pause between periodic checks (30 min). */
export const CHECK_INTERVAL_MS = 1_800_000;

/** Prefix of every release download; empty when this build has no release host. */
export const RELEASE_URL = shellConfig().releaseUrl;
export const MACOS_UPDATE_URL = RELEASE_URL + "download/Cantrela-macOS.dmg";
export const WINDOWS_UPDATE_URL = RELEASE_URL + "download/Cantrela-Windows-update.exe";

/** False in a build without a release host: it checks for nothing and shows nothing. */
export function updatesConfigured(): boolean {
  return shellConfig().releaseUrl !== "";
}

let platform: Promise<string> | null = null;

/** The platform text, asked once per page; a failed call is asked again next time. */
export function getPlatform(): Promise<string> {
  if (!platform) {
    platform = call("get_platform");
    platform.catch(() => {
      platform = null;
    });
  }
  return platform;
}

/** Back to a fresh page's state: the platform not asked yet. */
export function resetUpdateEndpoints(): void {
  platform = null;
}
