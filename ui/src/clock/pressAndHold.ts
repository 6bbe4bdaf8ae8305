// A step button held down repeats its step, as the count-down's arrows do.

const holdDelayMs = 400;
const holdRepeatMs = 150;

/** Calls `action` every 150 ms once the button has been held 400 ms; returns the cancel. */
export function pressAndHold(action: () => void): () => void {
  let repeat: ReturnType<typeof setInterval> | null = null;
  const wait = setTimeout(() => {
    repeat = setInterval(action, holdRepeatMs);
  }, holdDelayMs);
  return () => {
    clearTimeout(wait);
    if (repeat !== null) clearInterval(repeat);
  };
}
