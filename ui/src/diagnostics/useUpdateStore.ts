import { create } from "zustand";

export type UpdateStatus =
  | "idle"
  | "checking"
  | "available"
  | "downloading"
  | "installing"
  | "opening"
  | "error";

export interface UpdateProgress {
  downloaded: number;
  total: number;
}

export interface UpdateState {
  updateStatus: UpdateStatus;
  updateVersion: string | null;
  updateProgress: UpdateProgress | null;
  updateError: string | null;
  setUpdateStatus: (status: UpdateStatus) => void;
  setUpdateVersion: (version: string | null) => void;
  setUpdateProgress: (progress: UpdateProgress | null) => void;
  setUpdateError: (error: string | null) => void;
}

// Nothing sets it until the update checks land.
export const useUpdateStore = create<UpdateState>()((set) => ({
  updateStatus: "idle",
  updateVersion: null,
  updateProgress: null,
  updateError: null,
  setUpdateStatus: (updateStatus) => set({ updateStatus }),
  setUpdateVersion: (updateVersion) => set({ updateVersion }),
  setUpdateProgress: (updateProgress) => set({ updateProgress }),
  setUpdateError: (updateError) => set({ updateError }),
}));
