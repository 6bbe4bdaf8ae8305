import type { BibleBrowserState } from "./useBible";

export interface BibleBrowserProps {
  bible: BibleBrowserState;
}

// Placeholder until the Bible browser lands.
export function BibleBrowser(_props: BibleBrowserProps) {
  return <div data-placeholder="BibleBrowser" className="min-h-0 flex-1" />;
}
