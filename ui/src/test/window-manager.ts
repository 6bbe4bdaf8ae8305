// Stand-ins for the projection's window and back end, for the tests of what projects (the
// presenter, the gallery, the clock): a window made sure of is known until something lets it go,
// and a close is announced to the pages before it answers, as the back end does.
//   vi.mock("@/projection/projectionWindowManager", async () => (await import("@/test/window-manager")).fakeWindowManager());
import { vi } from "vitest";
import { call } from "@/shell";
import { deliverEvent, mockCommand } from "./shell-mock";

export const windowManager = {
  /** What making sure of the window answers: the monitor used. */
  ensure: vi.fn<(monitor: string, options?: { bound?: boolean }) => Promise<string>>(async (monitor) => monitor),
  /** The monitor the window is known to stand on. */
  known: null as string | null,
};

export function resetWindowManager(): void {
  windowManager.ensure.mockReset();
  windowManager.ensure.mockImplementation(async (monitor: string) => monitor);
  windowManager.known = null;
}

/** The module `@/projection/projectionWindowManager` as the tests see it. */
export function fakeWindowManager() {
  const forget = () => {
    windowManager.known = null;
  };
  return {
    ensureProjectionWindow: async (monitor: string, options?: { bound?: boolean }) => {
      const used = await windowManager.ensure(monitor, options);
      windowManager.known = used;
      return used;
    },
    knowsProjectionWindow: (monitor: string) => windowManager.known === monitor,
    forgetProjectionWindow: forget,
    resetProjectionMonitor: forget,
    resetProjectionWindow: async () => {
      forget();
      return call("reset_projection_window");
    },
    MonitorGone: class MonitorGone extends Error {},
    prewarmProjectionWindow: async () => {},
  };
}

/** The projection commands answered as the back end does. */
export function answerProjectionCommands(): void {
  mockCommand("project_slide", () => null);
  mockCommand("project_image", () => null);
  mockCommand("reset_projection_window", () => null);
  mockCommand("close_projection", () => {
    deliverEvent("projection-closed", { reason: "hidden" });
    return null;
  });
}

/** A monitor of the list, by name. */
export function monitorInfo(name: string, x = 0) {
  return {
    name,
    label: `${name} (1920x1080)`,
    width: 1920,
    height: 1080,
    scale_factor: 1,
    position_x: x,
    position_y: 0,
  };
}
