import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { HashRouter, Route, Routes } from "react-router";
import { AppRoot } from "./AppRoot";
import { ErrorBoundary } from "@/frame/ErrorBoundary";
import { ThemeHost } from "@/frame/ThemeHost";
import { ProjectionView } from "@/projection/ProjectionView";

/** Both windows' whole interface; the hash route decides the role. */
export function AppTree() {
  return (
    <StrictMode>
      <ErrorBoundary>
        <HashRouter>
          <ThemeHost />
          <Routes>
            <Route path="/" element={<AppRoot />} />
            <Route path="/projection" element={<ProjectionView />} />
            <Route path="*" element={null} />
          </Routes>
        </HashRouter>
      </ErrorBoundary>
    </StrictMode>
  );
}

/**
 * The web font's stylesheet is linked for print in the page, so a slow or unreachable font host
 * never holds the first paint; once it has arrived it applies to the screen through the sheet's
 * own media list. A new media attribute on the link would fetch the sheet again (the views keep
 * no cache) and, until that fetch ends, the engine paints the page's bare background: at start
 * that hid the splash, then brought it back over the list.
 */
export function applyWebFontWhenLoaded(): void {
  const link = document.getElementById("web-font");
  if (!(link instanceof HTMLLinkElement)) return;
  const apply = () => {
    if (link.sheet) link.sheet.media.mediaText = "all";
  };
  if (link.sheet) apply();
  else link.addEventListener("load", apply, { once: true });
}

/** Runs once per page load, in both windows; returns the page's root, if it made one. */
export function appEntry(): Root | null {
  applyWebFontWhenLoaded();
  const container = document.getElementById("root");
  if (!container) {
    document.getElementById("splash-screen")?.remove();
    return null;
  }
  // The first drawing is committed before the static splash goes, in the same task: no frame
  // can show the bare page between the two.
  const root = createRoot(container);
  flushSync(() => root.render(<AppTree />));
  document.getElementById("splash-screen")?.remove();
  return root;
}
