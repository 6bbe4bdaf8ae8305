import { useUiStore, type Tab } from "@/frame/useUiStore";

export interface TabGuard {
  handleTabChange: (tab: Tab) => void;
  showModal: boolean;
  confirmTabChange: () => void;
  cancelTabChange: () => void;
}

// Stand-in until the presenter lands: nothing is ever projecting, so every change goes through.
export function useTabGuard(): TabGuard {
  const setActiveTab = useUiStore((s) => s.setActiveTab);
  return {
    handleTabChange: setActiveTab,
    showModal: false,
    confirmTabChange: () => {},
    cancelTabChange: () => {},
  };
}
