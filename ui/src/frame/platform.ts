// Which operating system the page runs on, for what differs on a Mac: the projection window's
// full screen, and the keyboard's labels and shortcuts.

export function isMac(): boolean {
  return navigator.platform.toUpperCase().includes("MAC");
}
