// The projection window's page: plain black until the projection display lands.
export function ProjectionView() {
  return <div data-placeholder="ProjectionView" className="fixed inset-0 bg-black" />;
}
