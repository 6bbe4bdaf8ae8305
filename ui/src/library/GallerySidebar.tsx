// Placeholder until the gallery lands.
export function GallerySidebar() {
  return <div data-placeholder="GallerySidebar" className="min-h-0 flex-1" />;
}
