export interface ServiceListPanelProps {
  activeTab: "songs" | "bible";
  isCollapsed: boolean;
  onToggleCollapse: () => void;
  onSelectBibleVerse: (book: string, chapter: number, verse: number) => void;
}

// Placeholder until the service lists land.
export function ServiceListPanel({ activeTab, isCollapsed }: ServiceListPanelProps) {
  return (
    <div
      data-placeholder="ServiceListPanel"
      data-list={activeTab}
      data-collapsed={isCollapsed ? "true" : "false"}
      className="shrink-0"
    />
  );
}
