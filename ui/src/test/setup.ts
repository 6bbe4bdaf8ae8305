import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { resetShell } from "./shell-mock";

// jsdom lacks these; the headless primitives and the floating positioning use them.
class ResizeObserverStub {
  observe() {}
  unobserve() {}
  disconnect() {}
}
if (!("ResizeObserver" in globalThis)) {
  (globalThis as Record<string, unknown>).ResizeObserver = ResizeObserverStub;
}
if (!Element.prototype.scrollIntoView) {
  Element.prototype.scrollIntoView = function scrollIntoView() {};
}

// findBy… and waitFor wait for a state; on a busy machine a render or a real 4 MB translation
// can take a minute beside other work, so their limit only catches a hang (the default of 1 s
// races the machine).
configure({ asyncUtilTimeout: 120_000 });

beforeEach(() => {
  resetShell();
  window.location.hash = "";
  document.documentElement.className = "";
});

afterEach(() => {
  cleanup();
});
