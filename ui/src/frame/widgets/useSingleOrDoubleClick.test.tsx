import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useSingleOrDoubleClick } from "./useSingleOrDoubleClick";

function Row({ log }: { log: string[] }) {
  const { onClick } = useSingleOrDoubleClick({
    onSingleClick: () => log.push(`single@${Date.now()}`),
    onDoubleClick: () => log.push(`double@${Date.now()}`),
  });
  return <button onClick={onClick}>louvor</button>;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => vi.useRealTimers());

function clickAt(times: number[]): string[] {
  const log: string[] = [];
  render(<Row log={log} />);
  const button = screen.getByRole("button");
  let now = 0;
  for (const t of times) {
    act(() => {
      vi.advanceTimersByTime(t - now);
    });
    now = t;
    fireEvent.click(button);
  }
  act(() => {
    vi.advanceTimersByTime(1000);
  });
  return log;
}

describe("useSingleOrDoubleClick", () => {
  it.each<[string, number[], string[]]>([
    ["one click", [0], ["single@250"]],
    ["two clicks 249 ms apart", [0, 249], ["double@249"]],
    ["two clicks 250 ms apart", [0, 250], ["single@250", "single@500"]],
    ["two clicks 251 ms apart", [0, 251], ["single@250", "single@501"]],
    ["three quick clicks", [0, 100, 200], ["double@100", "single@450"]],
    ["four quick clicks", [0, 50, 100, 150], ["double@50", "double@150"]],
  ])("%s", (_case, times, expected) => {
    expect(clickAt(times)).toEqual(expected);
  });

  it("fires nothing after the element has gone", () => {
    const log: string[] = [];
    const { unmount } = render(<Row log={log} />);
    fireEvent.click(screen.getByRole("button"));
    unmount();
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(log).toEqual([]);
  });
});
