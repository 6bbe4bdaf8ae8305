// Stand-in until the projection-window manager lands: creates no window, holds no state and
// never fails.

/** Prepares the projection window, hidden, on `monitor` (or the first monitor). */
export async function prewarmProjectionWindow(_monitor?: string): Promise<void> {}

/** Forgets the monitor the window was made for; called when the selected monitor goes away. */
export function resetProjectionMonitor(): void {}
