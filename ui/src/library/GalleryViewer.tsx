// Placeholder until the gallery lands.
export function GalleryViewer() {
  return <div data-placeholder="GalleryViewer" className="min-h-0 flex-1" />;
}
