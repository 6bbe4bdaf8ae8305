import { useCallback, useEffect, useRef, useState } from "react";
import { call, listen } from "@/shell";
import { trackError } from "@/frame/bridge";
import { useUiStore } from "@/frame/useUiStore";
import { ErrorSource } from "@/frame/vocabulary";
import { dropWindowOfGoneMonitor, noticeMonitors, prepareWindowAgain, projectionOwner } from "./projectionScreen";

import type { MonitorInfo } from "@/shell/commands";

export type { MonitorInfo };

export interface MonitorMeasures {
  /** "width / height" of the physical size, "16 / 9" when unknown. */
  monitorAspectRatio: string;
  /** Logical pixels. */
  monitorWidth: number;
  monitorHeight: number;
}

export interface Monitors extends MonitorMeasures {
  monitors: MonitorInfo[];
  /** Empty when none is selected. */
  selectedMonitor: string;
  /** The operator's choice. */
  setSelectedMonitor: (name: string) => void;
}

const pollMs = 3000;

/** The previews' proportions and scale for `monitor`, with the fall-backs of an unknown one. */
export function monitorMeasures(monitor: MonitorInfo | undefined): MonitorMeasures {
  const width = monitor?.width ?? 0;
  const height = monitor?.height ?? 0;
  const scale = monitor?.scale_factor || 1;
  return {
    monitorAspectRatio: width > 0 && height > 0 ? `${width} / ${height}` : "16 / 9",
    monitorWidth: (width || 1920) / scale,
    monitorHeight: (height || 1080) / scale,
  };
}

const namesOf = (list: MonitorInfo[]) => list.map((m) => m.name).join(",");

// No selection changes by itself under a running projection: the projection stays where it is.
const projectionRuns = () => projectionOwner() !== null;

/** The selection stands in for a monitor that went away: it is remembered as the operator's. */
function standIn(list: MonitorInfo[], fallback: string | null): void {
  const ui = useUiStore.getState();
  if (ui.selectedMonitor !== null && ui.awayMonitor === null) ui.setAwayMonitor(ui.selectedMonitor);
  if (fallback !== null) ui.setSelectedMonitor(fallback);
  else if (list.length > 0) ui.setSelectedMonitor(list[0].name);
}

/** The operator's monitor is back: chosen again, once nothing projects. */
function bringBack(list: MonitorInfo[]): void {
  const ui = useUiStore.getState();
  const away = ui.awayMonitor;
  if (away === null || !list.some((m) => m.name === away) || projectionRuns()) return;
  ui.setAwayMonitor(null);
  ui.setSelectedMonitor(away);
  prepareWindowAgain(away);
}

/**
 * The connected monitors, asked at mount and every 3 s, and the selection kept valid: a
 * projection whose monitor is unplugged ends first; an unplugged selection falls back to the
 * first monitor (the projection window is dropped) without being taken for the operator's
 * choice; the operator's monitor, and the last projected one unless the operator chose another
 * meanwhile, are chosen again when they come back and nothing projects.
 */
export function useMonitors(): Monitors {
  const [monitors, setMonitors] = useState<MonitorInfo[]>([]);
  const selectedMonitor = useUiStore((s) => s.selectedMonitor);
  // Per mounting: the last projected monitor last seen, and whether it was in the last list.
  const lastSeen = useRef<{ name: string | null; present: boolean }>({ name: null, present: false });
  const kept = useRef<MonitorInfo[]>([]);

  useEffect(() => {
    let alive = true;
    const keep = (list: MonitorInfo[]) => {
      kept.current = list;
      setMonitors(list);
    };

    // Its failure is logged and reported inside; after an unmount `alive` stops it.
    void (async () => {
      let list: MonitorInfo[];
      try {
        list = await call("get_monitors");
      } catch (error) {
        console.error("Failed to get monitors:", error);
        trackError(ErrorSource.monitorsGet, error);
        return;
      }
      if (!alive) return;
      keep(list);
      noticeMonitors(list);
      if (list.length === 0) return;
      const ui = useUiStore.getState();
      const last = ui.lastProjectedMonitor;
      const has = (name: string | null) => name !== null && list.some((m) => m.name === name);
      lastSeen.current = { name: last, present: false };
      if (has(ui.selectedMonitor)) {
        lastSeen.current.present = has(last);
      } else if (has(last)) {
        standIn(list, last);
        lastSeen.current.present = true;
      } else {
        standIn(list, null);
      }
      bringBack(list);
    })();

    const poll = async () => {
      let list: MonitorInfo[];
      try {
        list = await call("get_monitors");
      } catch {
        return;
      }
      if (!alive) return;
      // A new size or position alone keeps the list.
      if (namesOf(list) !== namesOf(kept.current)) keep(list);
      // A projection on a monitor that went away ends before the selection moves anywhere.
      noticeMonitors(list);
      const has = (name: string) => list.some((m) => m.name === name);
      const ui = useUiStore.getState();
      if (ui.selectedMonitor !== null && !has(ui.selectedMonitor)) {
        standIn(list, null);
        // The window goes unwaited for; a failure is logged and reported as a failed close.
        void dropWindowOfGoneMonitor();
      }
      bringBack(list);
      const last = ui.lastProjectedMonitor;
      if (last === null) return;
      const seen = lastSeen.current;
      if (last !== seen.name) {
        lastSeen.current = { name: last, present: has(last) };
        return;
      }
      if (seen.present && !has(last)) {
        seen.present = false;
        ui.setHasManuallyChangedMonitor(false);
      } else if (!seen.present && has(last) && !projectionRuns()) {
        seen.present = true;
        if (!useUiStore.getState().hasManuallyChangedMonitor) {
          ui.setSelectedMonitor(last);
          prepareWindowAgain(last);
        }
      }
    };
    // A failed poll changes nothing; the next one asks again.
    const timer = setInterval(() => void poll(), pollMs);
    // A window that went by itself may have gone with its monitor: the list is read at once, so that
    // an unplug is noticed even when the monitor is back before the next poll, and its window is
    // prepared again then.
    let stopListening: (() => void) | null = null;
    listen("projection-closed", (event) => {
      if (event.payload?.reason === "destroyed") void poll(); // fails as quietly, as above
    }).then(
      (stop) => {
        if (alive) stopListening = stop;
        else stop();
      },
      (error: unknown) => console.error(error),
    );
    return () => {
      alive = false;
      clearInterval(timer);
      stopListening?.();
    };
  }, []);

  const setSelectedMonitor = useCallback((name: string) => {
    const ui = useUiStore.getState();
    ui.setAwayMonitor(null);
    ui.setSelectedMonitor(name);
    if (ui.lastProjectedMonitor !== null) {
      ui.setHasManuallyChangedMonitor(name !== ui.lastProjectedMonitor);
    }
  }, []);

  return {
    monitors,
    selectedMonitor: selectedMonitor ?? "",
    setSelectedMonitor,
    ...monitorMeasures(monitors.find((m) => m.name === selectedMonitor)),
  };
}
