import { describe, expect, it } from "vitest";
import { isZero, normalise, stepDown, stepUp, tick, timerCap, typed } from "./timer";
import type { TimerField, TimerValues } from "./useClockStore";

const t = (hours: number, minutes: number, seconds: number): TimerValues => ({ hours, minutes, seconds });
const total = (v: TimerValues) => v.hours * 3600 + v.minutes * 60 + v.seconds;

// Values at the edges of each field: where a carry, a borrow or the cap can go wrong.
const edges: TimerValues[] = [0, 1, 98, 99].flatMap((h) =>
  [0, 1, 58, 59].flatMap((m) => [0, 1, 58, 59].map((s) => t(h, m, s))),
);
const fields: TimerField[] = ["hours", "minutes", "seconds"];
const fieldSeconds = { hours: 3600, minutes: 60, seconds: 1 };

describe("normalise", () => {
  it.each([
    [0, 0, 75, { hours: 0, minutes: 1, seconds: 15 }],
    [0, 90, 0, { hours: 1, minutes: 30, seconds: 0 }],
    [1, 59, 60, { hours: 2, minutes: 0, seconds: 0 }],
  ])("normalise(%i, %i, %i)", (h, m, s, out) => {
    expect(normalise(h, m, s)).toEqual(out);
  });
});

describe("typed", () => {
  it.each([
    ["seconds 75 with 10 min", t(0, 10, 0), "seconds", 75, t(0, 11, 15)],
    ["seconds 150 with 59 min, carried whole", t(0, 59, 0), "seconds", 150, t(1, 1, 30)],
    ["minutes 600", t(0, 0, 0), "minutes", 600, t(10, 0, 0)],
    ["hours -5 counts as 0", t(3, 0, 0), "hours", -5, t(0, 0, 0)],
    ["a fraction is cut", t(0, 0, 0), "seconds", 9.7, t(0, 0, 9)],
    ["past the cap is the cap", t(0, 30, 0), "hours", 999_999, timerCap],
  ] as const)("%s", (_name, start, field, value, out) => {
    expect(typed(start, field, value)).toEqual(out);
  });
});

describe("steps", () => {
  it.each(fields)("a step up in %s adds that field's seconds, or stays at the cap", (field) => {
    for (const start of edges) {
      const next = stepUp(start, field);
      const expected = total(start) + fieldSeconds[field];
      if (expected > total(timerCap)) expect(next).toEqual(start);
      else expect(total(next)).toBe(expected);
      expect(next.minutes).toBeLessThan(60);
      expect(next.seconds).toBeLessThan(60);
    }
  });

  it.each([
    ["seconds", t(0, 59, 59), t(1, 0, 0)],
    ["seconds", t(0, 3, 59), t(0, 4, 0)],
    ["minutes", t(0, 59, 10), t(1, 0, 10)],
    ["hours", t(2, 1, 1), t(3, 1, 1)],
    ["hours", t(99, 0, 0), t(99, 0, 0)],
    ["seconds", t(99, 59, 59), t(99, 59, 59)],
  ] as const)("stepUp %s from %j", (field, start, out) => {
    expect(stepUp(start, field)).toEqual(out);
  });

  it.each(fields)("a step down in %s lowers that field alone and never below 0", (field) => {
    for (const start of edges) {
      expect(stepDown(start, field)).toEqual({ ...start, [field]: Math.max(0, start[field] - 1) });
    }
  });
});

describe("tick", () => {
  it("takes one second off every value and stops at 0", () => {
    for (const start of edges) {
      const next = tick(start);
      expect(total(next)).toBe(Math.max(0, total(start) - 1));
      expect(next.minutes).toBeLessThan(60);
      expect(next.seconds).toBeLessThan(60);
    }
  });

  it.each([
    [t(1, 0, 0), t(0, 59, 59)],
    [t(0, 1, 0), t(0, 0, 59)],
    [t(0, 0, 1), t(0, 0, 0)],
    [t(0, 0, 0), t(0, 0, 0)],
  ])("%j to %j", (start, out) => {
    expect(tick(start)).toEqual(out);
  });

  it("knows 0 from a value with any field above it", () => {
    expect(edges.filter(isZero)).toEqual([t(0, 0, 0)]);
  });
});
