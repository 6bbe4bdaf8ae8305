// Stand-in until the projection-window manager lands: creates no window, never fails.
export async function prewarmProjectionWindow(_monitor?: string): Promise<void> {}
