// The freeze: the projection keeps its picture while the operator moves on, and the snapshot the
// frozen preview draws. Who projects, and where, is the projection screen's (`projectionScreen`).
import { create } from "zustand";
import type { FrozenContent } from "./slide";

export type { FrozenContent };

export interface ProjectionState {
  isFrozen: boolean;
  frozenContent: FrozenContent | null;
  setIsFrozen: (frozen: boolean) => void;
  setFrozenContent: (content: FrozenContent | null) => void;
}

export const useProjectionStore = create<ProjectionState>()((set) => ({
  isFrozen: false,
  frozenContent: null,
  // Unfreezing drops the snapshot; freezing keeps whatever snapshot was stored just before.
  setIsFrozen: (frozen) => set((s) => ({ isFrozen: frozen, frozenContent: frozen ? s.frozenContent : null })),
  setFrozenContent: (frozenContent) => set({ frozenContent }),
}));

/**
 * The freeze toggle: freezing first stores the snapshot of what is shown, when `snapshot` gives
 * one (else the snapshot held stays); unfreezing drops it.
 */
export function toggleFreeze(snapshot: () => FrozenContent | null): void {
  const { isFrozen, setFrozenContent, setIsFrozen } = useProjectionStore.getState();
  if (!isFrozen) {
    const taken = snapshot();
    if (taken) setFrozenContent(taken);
  }
  setIsFrozen(!isFrozen);
}
