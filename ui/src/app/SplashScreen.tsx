import { useEffect, useLayoutEffect, useRef } from "react";
import { motionMs } from "@/frame/motion";
import logoUrl from "./assets/cantrela-logo.svg";

export interface SplashScreenProps {
  /** 0 to 100. */
  progress: number;
  /** Called once the splash has faded out. */
  onComplete: () => void;
}

const fadeMs = 500;
// Decelerates hard: most of the splash is gone early in the half second, so the window beneath
// reads at once; the last trace fades over the rest.
const fadeEasing = "cubic-bezier(0.05, 0.7, 0.1, 1)";
// The unit tests' document has no animation interface; there the splash just goes.
const animates = typeof Element !== "undefined" && typeof Element.prototype.animate === "function";

export function SplashScreen({ progress, onComplete }: SplashScreenProps) {
  const done = useRef(onComplete);
  done.current = onComplete;
  const fading = progress >= 100;
  const root = useRef<HTMLDivElement>(null);
  // The fade runs from the moment the progress reaches 100, not from the next painted frame: the
  // window beneath is drawn in the same long task, and its first picture shows the fade under way.
  const fadeStart = useRef<number | null>(null);
  if (fading && fadeStart.current === null) fadeStart.current = performance.now();

  useLayoutEffect(() => {
    const el = root.current;
    if (!fading || !el || !animates) return;
    // Under reduced motion the splash is gone at once; the window beneath still takes over when
    // the half second is up.
    const fade = el.animate([{ opacity: 1 }, { opacity: 0 }], {
      duration: motionMs(fadeMs),
      easing: fadeEasing,
      fill: "forwards",
    });
    // The document's timeline counts from the page's time origin, as performance.now() does.
    fade.startTime = fadeStart.current;
    return () => fade.cancel();
  }, [fading]);

  useEffect(() => {
    if (!fading) return;
    const timer = setTimeout(() => done.current(), fadeMs);
    return () => clearTimeout(timer);
  }, [fading]);

  const value = Math.max(0, Math.min(100, progress));
  return (
    <div
      ref={root}
      className={`fixed inset-0 z-[9999] flex h-screen w-screen flex-col items-center justify-center bg-[#060810] font-sans ${
        fading ? "pointer-events-none opacity-0" : "opacity-100"
      }`}
    >
      <img src={logoUrl} alt="Cantrela.app" className="mb-6 size-[180px]" />
      <p className="mb-6 text-[14px] font-medium tracking-[0.5px] text-white/60">Carregando...</p>
      <div
        role="progressbar"
        aria-label="Carregando app"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={value}
        className="h-1 w-[220px] overflow-hidden rounded-[2px] bg-white/[0.08]"
      >
        <div
          className="splash-bar-glow h-full rounded-[2px] bg-gradient-to-r from-[#3b82f6] to-[#60a5fa] transition-[width] duration-[400ms] ease-[ease]"
          style={{ width: `${value}%` }}
        />
      </div>
    </div>
  );
}
