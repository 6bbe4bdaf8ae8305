import { useEffect, useRef, type RefObject } from "react";

const focusableSelector = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "textarea:not([disabled])",
  "select:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(", ");

/** Focusable elements inside `container`, skipping any under a disabled ancestor. */
export function focusableElements(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(focusableSelector)).filter(
    (el) => !el.parentElement?.closest("[disabled]"),
  );
}

/**
 * Open traps, oldest first. Every trap listens to the whole page, so only the topmost one may
 * act on a key: one Escape closes one dialog.
 */
const openTraps: object[] = [];

function isTopmost(trap: object): boolean {
  return openTraps[openTraps.length - 1] === trap;
}

export interface FocusTrapOptions {
  initialFocusRef?: RefObject<HTMLElement | null>;
  closeOnEscape?: boolean;
}

/**
 * Keeps the keyboard inside a modal dialog from each opening to its closing. The dialog counts
 * as open while `ref` points at an element, so a dialog drawn long after mount is handled too.
 */
export function useFocusTrap(
  ref: RefObject<HTMLElement | null>,
  onClose: () => void,
  options: FocusTrapOptions = {},
): void {
  const latest = useRef({ onClose, options });
  latest.current = { onClose, options };
  const active = useRef<{ container: HTMLElement; restore: Element | null; stop: () => void } | null>(null);

  // Runs after every render: the container appears or goes away with the owner's output.
  useEffect(() => {
    const container = ref.current;
    if (active.current?.container === container) return;
    if (active.current) deactivate(active);
    if (!container) return;

    const restore = document.activeElement;
    const initial = latest.current.options.initialFocusRef?.current;
    (initial ?? focusableElements(container)[0] ?? container).focus();

    const trap = {};
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isTopmost(trap)) return;
      if (event.key === "Escape") {
        // The key ends here, also when this dialog ignores it: it never reaches one below.
        event.stopImmediatePropagation();
        if (latest.current.options.closeOnEscape === false) return;
        event.preventDefault();
        latest.current.onClose();
        return;
      }
      if (event.key !== "Tab") return;
      const items = focusableElements(container);
      if (items.length === 0) return;
      const first = items[0];
      const last = items[items.length - 1];
      const current = document.activeElement as HTMLElement | null;
      const inside = current !== null && items.includes(current);
      if (event.shiftKey && (current === first || !inside)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (current === last || !inside)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    openTraps.push(trap);
    active.current = {
      container,
      restore,
      stop: () => {
        document.removeEventListener("keydown", onKeyDown);
        const at = openTraps.indexOf(trap);
        if (at >= 0) openTraps.splice(at, 1);
      },
    };
  });

  useEffect(() => () => deactivate(active), []);
}

function deactivate(active: { current: { restore: Element | null; stop: () => void } | null }): void {
  const state = active.current;
  if (!state) return;
  active.current = null;
  state.stop();
  const restore = state.restore;
  if (restore instanceof HTMLElement && restore.isConnected) restore.focus();
}
