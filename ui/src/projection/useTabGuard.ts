import { create } from "zustand";
import { useUiStore, type Tab } from "@/frame/useUiStore";
import { projectionState, stopProjection } from "./projectionScreen";
import { useProjectionStore } from "./useProjectionStore";

export interface TabGuard {
  handleTabChange: (tab: Tab) => void;
  showModal: boolean;
  pendingTab: Tab | null;
  confirmTabChange: () => void;
  cancelTabChange: () => void;
}

interface TabGuardState {
  showModal: boolean;
  pendingTab: Tab | null;
}

/** The stop dialog's state, one per page: the presenter leaves every key alone while it is open. */
export const useTabGuardStore = create<TabGuardState>()(() => ({
  showModal: false,
  pendingTab: null,
}));

const close = () => useTabGuardStore.setState({ showModal: false, pendingTab: null });

function handleTabChange(tab: Tab): void {
  const { owner, projectingTab } = projectionState();
  // A frozen projection keeps its picture wherever the operator goes.
  if (owner === null || useProjectionStore.getState().isFrozen || tab === "settings" || tab === projectingTab) {
    useUiStore.getState().setActiveTab(tab);
    return;
  }
  useTabGuardStore.setState({ showModal: true, pendingTab: tab });
}

function confirmTabChange(): void {
  const { pendingTab } = useTabGuardStore.getState();
  if (pendingTab !== null) {
    // The tab changes at once; the owner (the clock too) lets go, and stopProjection logs and
    // reports a failed close.
    void stopProjection(projectionState().owner ?? "presenter");
    useUiStore.getState().setActiveTab(pendingTab);
  }
  close();
}

/** Asks before the operator leaves the tab that is projecting. */
export function useTabGuard(): TabGuard {
  const { showModal, pendingTab } = useTabGuardStore();
  return { handleTabChange, showModal, pendingTab, confirmTabChange, cancelTabChange: close };
}
