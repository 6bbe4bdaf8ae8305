import { useEffect, useRef } from "react";
import logoUrl from "./assets/cantrela-logo.svg";

export interface SplashScreenProps {
  /** 0 to 100. */
  progress: number;
  /** Called once the splash has faded out. */
  onComplete: () => void;
}

const fadeMs = 500;

export function SplashScreen({ progress, onComplete }: SplashScreenProps) {
  const done = useRef(onComplete);
  done.current = onComplete;
  const fading = progress >= 100;

  useEffect(() => {
    if (!fading) return;
    const timer = setTimeout(() => done.current(), fadeMs);
    return () => clearTimeout(timer);
  }, [fading]);

  const value = Math.max(0, Math.min(100, progress));
  // The fade eases out: the window beneath reads early in the half second, not only near its end.
  return (
    <div
      className={`fixed inset-0 z-[9999] flex h-screen w-screen flex-col items-center justify-center bg-[#060810] font-sans transition-opacity duration-500 ease-out ${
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
