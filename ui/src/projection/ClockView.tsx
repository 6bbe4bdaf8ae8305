// Placeholder until the clock lands.
export function ClockView() {
  return <div data-placeholder="ClockView" className="min-h-0 flex-1" />;
}
