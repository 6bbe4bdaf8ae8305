import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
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

/** Runs once per page load, in both windows. */
export function appEntry(): void {
  document.getElementById("splash-screen")?.remove();
  const container = document.getElementById("root");
  if (!container) return;
  createRoot(container).render(<AppTree />);
}
