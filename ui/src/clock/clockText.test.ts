import { afterEach, describe, expect, it, vi } from "vitest";
import { formatTime, timeOfDay } from "./clockText";

afterEach(() => {
  vi.useRealTimers();
});

describe("formatTime", () => {
  it.each([
    [0, 5, 9, "05:09"],
    [1, 5, 9, "01:05:09"],
    [0, 7, 30, "07:30"],
    [100, 0, 0, "100:00:00"],
    [0, 0, 0, "00:00"],
  ])("formatTime(%i, %i, %i) = %s", (h, m, s, text) => {
    expect(formatTime({ hours: h, minutes: m, seconds: s })).toBe(text);
  });
});

describe("timeOfDay", () => {
  it.each([
    [0, 7, 30, "07:30"],
    [13, 5, 9, "13:05:09"],
    [23, 59, 59, "23:59:59"],
  ])("at %i:%i:%i local time is %s", (h, m, s, text) => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 0, 1, h, m, s));
    expect(timeOfDay()).toBe(text);
  });
});
