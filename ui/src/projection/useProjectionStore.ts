import { create } from "zustand";
import { logAction } from "@/frame/bridge";
import { useUiStore, type Tab } from "@/frame/useUiStore";
import { LoggedAction } from "@/frame/vocabulary";
import type { FrozenContent } from "./slide";

export type { FrozenContent };

export interface ProjectionState {
  /** A slide, picture, clock or timer is on the projection screen. */
  isProjecting: boolean;
  isFrozen: boolean;
  frozenContent: FrozenContent | null;
  /** The tab that started the projection. */
  projectingTab: Tab | null;
  setIsProjecting: (projecting: boolean) => void;
  setIsFrozen: (frozen: boolean) => void;
  setFrozenContent: (content: FrozenContent | null) => void;
  setProjectingTab: (tab: Tab | null) => void;
}

export const useProjectionStore = create<ProjectionState>()((set) => ({
  isProjecting: false,
  isFrozen: false,
  frozenContent: null,
  projectingTab: null,
  setIsProjecting: (projecting) => {
    logAction(LoggedAction.setProjecting, { projecting });
    set({
      isProjecting: projecting,
      projectingTab: projecting ? useUiStore.getState().activeTab : null,
    });
  },
  // Unfreezing drops the snapshot; freezing keeps whatever snapshot was stored just before.
  setIsFrozen: (frozen) =>
    set((s) => ({ isFrozen: frozen, frozenContent: frozen ? s.frozenContent : null })),
  setFrozenContent: (frozenContent) => set({ frozenContent }),
  setProjectingTab: (projectingTab) => set({ projectingTab }),
}));
