import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.resetModules();
  delete (Element.prototype as { animate?: unknown }).animate;
});

describe("the splash's fade where the page can animate", () => {
  it("counts the half second from the moment the progress reached 100, not from the next frame", async () => {
    vi.useFakeTimers();
    const fades: { keyframes: unknown; options: unknown; startTime: number | null; cancel: () => void }[] = [];
    (Element.prototype as { animate?: unknown }).animate = function (keyframes: unknown, options: unknown) {
      const fade = { keyframes, options, startTime: null as number | null, cancel: vi.fn() };
      fades.push(fade);
      return fade;
    };
    let now = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    const { SplashScreen } = await import("./SplashScreen");
    const onComplete = vi.fn();

    const { container, rerender } = render(<SplashScreen progress={30} onComplete={onComplete} />);
    expect(fades).toHaveLength(0);
    rerender(<SplashScreen progress={100} onComplete={onComplete} />);
    now = 1200; // the page draws the window beneath before it paints again
    rerender(<SplashScreen progress={100} onComplete={onComplete} />);

    expect(fades).toHaveLength(1);
    expect(fades[0].keyframes).toEqual([{ opacity: 1 }, { opacity: 0 }]);
    expect(fades[0].options).toMatchObject({ duration: 500, fill: "forwards" });
    expect(fades[0].startTime).toBe(1000);
    // No CSS transition competes with the animation; pointer events pass through at once.
    const splash = container.firstElementChild!;
    expect(splash.className).not.toContain("transition-opacity");
    expect(splash).toHaveClass("pointer-events-none", "opacity-0");

    act(() => void vi.advanceTimersByTime(500));
    expect(onComplete).toHaveBeenCalledTimes(1);
  });
});
