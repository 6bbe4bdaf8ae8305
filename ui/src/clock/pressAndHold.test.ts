import { afterEach, describe, expect, it, vi } from "vitest";
import { pressAndHold } from "./pressAndHold";

afterEach(() => {
  vi.useRealTimers();
});

describe("pressAndHold", () => {
  it("repeats after 400 ms every 150 ms until cancelled", () => {
    vi.useFakeTimers();
    const action = vi.fn();
    const cancel = pressAndHold(action);
    vi.advanceTimersByTime(1000);
    expect(action).toHaveBeenCalledTimes(4);
    cancel();
    vi.advanceTimersByTime(1000);
    expect(action).toHaveBeenCalledTimes(4);
  });
});
