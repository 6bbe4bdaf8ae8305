// Placeholder until the presenter lands.
export function PresenterPanel() {
  return <div data-placeholder="PresenterPanel" className="min-h-0 flex-1" />;
}
