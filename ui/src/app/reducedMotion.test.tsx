import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

// The system's setting as the page reads it, changeable while the page runs.
function stubReducedMotion(asked: boolean) {
  const listeners = new Set<() => void>();
  const list = {
    matches: asked,
    addEventListener: (_: string, cb: () => void) => listeners.add(cb),
    removeEventListener: (_: string, cb: () => void) => listeners.delete(cb),
  };
  const matchMedia = vi.fn((q: string) => {
    expect(q).toBe("(prefers-reduced-motion: reduce)");
    return list;
  });
  (window as { matchMedia?: unknown }).matchMedia = matchMedia;
  return {
    change(next: boolean) {
      list.matches = next;
      for (const cb of listeners) cb();
    },
  };
}

function stubAnimate() {
  const fades: { options: { duration: number } }[] = [];
  (Element.prototype as { animate?: unknown }).animate = function (_: unknown, options: { duration: number }) {
    const fade = { options, startTime: null, cancel: vi.fn() };
    fades.push(fade);
    return fade;
  };
  return fades;
}

afterEach(() => {
  vi.useRealTimers();
  vi.resetModules();
  delete (window as { matchMedia?: unknown }).matchMedia;
  delete (Element.prototype as { animate?: unknown }).animate;
});

describe("RM1 reduced motion, asked and not asked", () => {
  it.each([
    { asked: false, fadeMs: 500, blinks: true },
    { asked: true, fadeMs: 0.01, blinks: false },
  ])(
    "asked $asked: the splash fades over $fadeMs ms, done after 500 ms; the badge blinks: $blinks",
    async ({ asked, fadeMs, blinks }) => {
      vi.useFakeTimers();
      stubReducedMotion(asked);
      const fades = stubAnimate();
      const { SplashScreen } = await import("./SplashScreen");
      const { PulseBadge } = await import("./settings/SettingsPanel");

      const onComplete = vi.fn();
      render(<SplashScreen progress={100} onComplete={onComplete} />);
      expect(fades.map((f) => f.options.duration)).toEqual([fadeMs]);
      act(() => void vi.advanceTimersByTime(499));
      expect(onComplete).not.toHaveBeenCalled();
      act(() => void vi.advanceTimersByTime(1));
      expect(onComplete).toHaveBeenCalledTimes(1);

      render(<PulseBadge>Modo Edição Ativo</PulseBadge>);
      const badge = screen.getByText("Modo Edição Ativo");
      const lit: boolean[] = [];
      for (let i = 0; i < 3; i++) {
        act(() => void vi.advanceTimersByTime(2000));
        lit.push(badge.hasAttribute("data-lit"));
      }
      expect(lit).toEqual(blinks ? [true, false, true] : [false, false, false]);
    },
  );

  it("the badge stops blinking, dimmed, when reduced motion is asked while it shows, and blinks again after", async () => {
    vi.useFakeTimers();
    const system = stubReducedMotion(false);
    const { PulseBadge } = await import("./settings/SettingsPanel");
    render(<PulseBadge>Modo Edição Ativo</PulseBadge>);
    const badge = screen.getByText("Modo Edição Ativo");
    act(() => void vi.advanceTimersByTime(2000));
    expect(badge.hasAttribute("data-lit")).toBe(true);

    act(() => system.change(true));
    expect(badge.hasAttribute("data-lit")).toBe(false);
    act(() => void vi.advanceTimersByTime(6000));
    expect(badge.hasAttribute("data-lit")).toBe(false);

    act(() => system.change(false));
    const lit: boolean[] = [];
    for (let i = 0; i < 2; i++) {
      act(() => void vi.advanceTimersByTime(2000));
      lit.push(badge.hasAttribute("data-lit"));
    }
    expect(lit[0]).not.toBe(lit[1]);
  });

  it("a scripted scroll goes straight there under reduced motion", async () => {
    const system = stubReducedMotion(false);
    const { scrollMotion } = await import("@/frame/motion");
    expect(scrollMotion()).toBe("smooth");
    system.change(true);
    expect(scrollMotion()).toBe("auto");
  });
});
