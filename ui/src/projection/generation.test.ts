import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callsOf } from "@/test/shell-mock";
import { answerProjectionCommands, monitorInfo, resetWindowManager } from "@/test/window-manager";
import { generationCountBits, generationSeries, nextGeneration } from "./generation";
import {
  followChosenMonitor,
  noticeMonitors,
  project,
  startProjection,
  stopProjection,
  watchProjectionScreen,
} from "./projectionScreen";
import type { OutgoingSlide } from "./slide";

vi.mock("./projectionWindowManager", async () => (await import("@/test/window-manager")).fakeWindowManager());

const slide: OutgoingSlide = { title: "", content: "um", background: null, itemType: "song" };
const generations = (cmd: "project_slide" | "project_image" | "close_projection") =>
  callsOf(cmd).map((a) => a.generation as number);

describe("the generation rule", () => {
  it("counts up by one within the series of the page's load", () => {
    const first = nextGeneration();
    const next = [nextGeneration(), nextGeneration()];
    expect(next).toEqual([first + 1, first + 2]);
    expect(next.map(generationSeries)).toEqual([generationSeries(first), generationSeries(first)]);
    expect(Number.isSafeInteger(first)).toBe(true);
  });

  it("draws another series when the page loads again, counted from its start", async () => {
    const random = vi.spyOn(Math, "random");
    try {
      random.mockReturnValueOnce(0.25);
      vi.resetModules();
      const one = await import("./generation");
      random.mockReturnValueOnce(0.5);
      vi.resetModules();
      const two = await import("./generation");
      const [a, b] = [one.nextGeneration(), two.nextGeneration()];
      expect(one.generationSeries(a)).toBe(2 ** 29);
      expect(two.generationSeries(b)).toBe(2 ** 30);
      expect(a % 2 ** generationCountBits).toBe(1);
      expect(b % 2 ** generationCountBits).toBe(1);
    } finally {
      random.mockRestore();
    }
  });

  it("gives way to a new series once the counts of one run out, never reusing it", async () => {
    const random = vi.spyOn(Math, "random").mockReturnValue(0.75);
    vi.resetModules();
    const fresh = await import("./generation");
    try {
      const series = fresh.generationSeries(fresh.nextGeneration());
      let last = 0;
      for (let i = 2; i < 2 ** generationCountBits; i++) last = fresh.nextGeneration();
      expect(fresh.generationSeries(last)).toBe(series);
      expect(last % 2 ** generationCountBits).toBe(2 ** generationCountBits - 1);
      // The same draw again is refused: the next series differs.
      random.mockReturnValueOnce(0.75).mockReturnValueOnce(0.1);
      const after = fresh.nextGeneration();
      expect(fresh.generationSeries(after)).not.toBe(series);
      expect(after % 2 ** generationCountBits).toBe(1);
    } finally {
      random.mockRestore();
    }
  });
});

describe("generations of the projections", () => {
  let unwatch = () => {};
  beforeEach(() => {
    resetWindowManager();
    answerProjectionCommands();
    noticeMonitors([monitorInfo("DUMMY0"), monitorInfo("DUMMY1", 1920)]);
    unwatch = watchProjectionScreen();
    vi.spyOn(console, "log").mockImplementation(() => {});
  });
  afterEach(() => unwatch());

  it("a stop ends its projection's generation; whatever projects next is above it, in the same series", async () => {
    startProjection("presenter", "DUMMY1");
    await project("presenter", { slide });
    await project("presenter", { slide });
    await stopProjection("presenter");
    const [shown] = generations("project_slide");
    expect(generations("project_slide")).toEqual([shown, shown]);
    expect(generations("close_projection")).toEqual([shown]);

    startProjection("gallery", "DUMMY1");
    await project("gallery", { image: "/p/a.png" });
    // Another owner taking the screen over is another projection.
    await project("clock", { slide });
    await followChosenMonitor("DUMMY0");
    await project("clock", { slide });
    const later = [...generations("project_image"), ...generations("project_slide").slice(2)];
    expect(later).toHaveLength(3);
    expect(later.map(generationSeries)).toEqual(later.map(() => generationSeries(shown)));
    expect(later[0]).toBeGreaterThan(shown);
    expect(later[1]).toBeGreaterThan(later[0]);
    expect(later[2]).toBeGreaterThan(later[1]);
  });
});
