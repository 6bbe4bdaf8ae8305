import { create } from "zustand";

export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "installing" | "opening" | "error";

export interface UpdateProgress {
  downloaded: number;
  total: number;
}

export interface UpdateState {
  updateStatus: UpdateStatus;
  updateVersion: string | null;
  updateProgress: UpdateProgress | null;
  updateError: string | null;
  /** A check or an install is under way, whichever hook started it. */
  updateBusy: boolean;
  setUpdateStatus: (status: UpdateStatus) => void;
  setUpdateVersion: (version: string | null) => void;
  setUpdateProgress: (progress: UpdateProgress | null) => void;
  setUpdateError: (error: string | null) => void;
  /** Starts a check ("checking"); false, changing nothing, when the update work is taken. */
  beginCheck: () => boolean;
  /** Starts an install ("downloading"); false, changing nothing, when the update work is taken. */
  beginInstall: () => boolean;
  /** Ends the check or install begun. */
  endUpdateWork: () => void;
}

/** The statuses of an install under way, which nothing but the install itself replaces. */
const installStatuses: readonly UpdateStatus[] = ["downloading", "installing", "opening"];

/**
 * The update state of the page; nothing of it outlives a restart. The periodic check, the banner
 * and the settings panel each run checks or installs; the one busy flag beside the status keeps
 * them apart, so a check that comes during a download never shows "checking" or offers the
 * release again while it runs.
 */
export const useUpdateStore = create<UpdateState>()((set, get) => {
  const begin = (updateStatus: UpdateStatus, also: Partial<UpdateState> = {}) => {
    const s = get();
    if (s.updateBusy || installStatuses.includes(s.updateStatus)) return false;
    set({ ...also, updateBusy: true, updateStatus });
    return true;
  };
  return {
    updateStatus: "idle",
    updateVersion: null,
    updateProgress: null,
    updateError: null,
    updateBusy: false,
    setUpdateStatus: (updateStatus) => set({ updateStatus }),
    setUpdateVersion: (updateVersion) => set({ updateVersion }),
    setUpdateProgress: (updateProgress) => set({ updateProgress }),
    setUpdateError: (updateError) => set({ updateError }),
    beginCheck: () => begin("checking"),
    beginInstall: () => begin("downloading", { updateError: null }),
    endUpdateWork: () => set({ updateBusy: false }),
  };
});
