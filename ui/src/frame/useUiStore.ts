import { create } from "zustand";
import { logAction, trackEvent } from "./bridge";
import { readOptionalText, type SettingsMap } from "./settings";
import { LoggedAction, TelemetryEvent } from "./vocabulary";

export type Tab = "songs" | "bible" | "gallery" | "clock" | "editor" | "settings";

export interface UiState {
  /** Never saved: every start opens on "songs". */
  activeTab: Tab;
  selectedMonitor: string | null;
  lastProjectedMonitor: string | null;
  hasManuallyChangedMonitor: boolean;
  /**
   * The monitor the operator chose, while it is away: the selection stands in for it until it
   * comes back, and is never taken for the operator's choice meanwhile.
   */
  awayMonitor: string | null;
  /** True once the start-up snapshot and the first search are done, also after a failure. */
  isInitialized: boolean;
  setActiveTab: (tab: Tab) => void;
  setSelectedMonitor: (monitor: string | null) => void;
  setHasManuallyChangedMonitor: (value: boolean) => void;
  setAwayMonitor: (monitor: string | null) => void;
  loadFromSettings: (settings: SettingsMap) => void;
}

export const useUiStore = create<UiState>()((set) => ({
  activeTab: "songs",
  selectedMonitor: null,
  lastProjectedMonitor: null,
  hasManuallyChangedMonitor: false,
  awayMonitor: null,
  isInitialized: false,
  setActiveTab: (tab) => {
    // Also when the tab is already active: the operator pressed it.
    trackEvent(TelemetryEvent.tabChanged, { tab });
    logAction(LoggedAction.navigateTab, { tab });
    set({ activeTab: tab });
  },
  setSelectedMonitor: (monitor) => set({ selectedMonitor: monitor }),
  setHasManuallyChangedMonitor: (value) => set({ hasManuallyChangedMonitor: value }),
  setAwayMonitor: (awayMonitor) => set({ awayMonitor }),
  loadFromSettings: (settings) => set({ lastProjectedMonitor: readOptionalText(settings, "last_projected_monitor") }),
}));
