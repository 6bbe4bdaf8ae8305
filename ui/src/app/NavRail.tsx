import type { ComponentType, ReactNode } from "react";
import {
  BookOpen,
  Clock,
  FilePen,
  Images,
  MessageCircle,
  Moon,
  Music,
  Settings,
  Sun,
  type LucideProps,
} from "lucide-react";
import logoUrl from "./assets/cantrela-logo.svg";
import { appVersion } from "@/frame/vocabulary";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import type { Tab } from "@/frame/useUiStore";

export const navTabs: ReadonlyArray<{
  value: Exclude<Tab, "settings">;
  label: string;
  icon: ComponentType<LucideProps>;
}> = [
  { value: "songs", label: "Louvor", icon: Music },
  { value: "bible", label: "Bíblia", icon: BookOpen },
  { value: "gallery", label: "Galeria", icon: Images },
  { value: "clock", label: "Relógio", icon: Clock },
  { value: "editor", label: "Editar", icon: FilePen },
];

const railButton = "flex aspect-square w-full flex-col items-center justify-center gap-1 rounded-xl";
const activeLook = "glow-brand scale-95 bg-sidebar-primary/30 text-sidebar-foreground shadow-inner";
const idleLook = "text-sidebar-foreground/40 hover:bg-sidebar-accent hover:text-sidebar-foreground/70";

function RailLabel({ children }: { children: ReactNode }) {
  return <span className="text-[9px] font-bold uppercase leading-none tracking-widest">{children}</span>;
}

export function ThemeToggle() {
  const theme = useAppearanceStore((s) => s.theme);
  const setTheme = useAppearanceStore((s) => s.setTheme);
  const isDark = theme === "dark";
  const label = isDark ? "Mudar para tema claro" : "Mudar para tema escuro";
  const Icon = isDark ? Sun : Moon;
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={isDark}
      onClick={() => setTheme(isDark ? "light" : "dark")}
      className={`${railButton} min-h-11 min-w-11 ${idleLook}`}
    >
      <Icon aria-hidden="true" className="size-5" />
      <span className="text-[10px] font-bold uppercase leading-none">Tema</span>
    </button>
  );
}

export function VersionLabel() {
  return <span className="text-[10px] font-medium tabular-nums text-sidebar-foreground/30">v{appVersion.version}</span>;
}

export interface NavRailProps {
  activeTab: Tab;
  onTabChange: (tab: Tab) => void;
  onFeedbackClick: () => void;
}

export function NavRail({ activeTab, onTabChange, onFeedbackClick }: NavRailProps) {
  const settingsActive = activeTab === "settings";
  return (
    <nav className="relative z-20 flex w-[72px] min-w-[72px] shrink-0 flex-col items-center border-r border-sidebar-accent bg-sidebar py-4">
      <img src={logoUrl} alt="Cantrela.app" className="mb-4 h-6 w-auto" />
      <div className="flex w-full flex-col gap-2 px-2">
        {navTabs.map(({ value, label, icon: Icon }) => {
          const active = value === activeTab;
          return (
            <button
              key={value}
              type="button"
              aria-current={active ? "page" : undefined}
              onClick={() => onTabChange(value)}
              className={`${railButton} ${active ? activeLook : idleLook}`}
            >
              <Icon aria-hidden="true" className="size-5" />
              <RailLabel>{label}</RailLabel>
            </button>
          );
        })}
      </div>
      <div className="mt-auto flex w-full flex-col items-center gap-2 px-2">
        <ThemeToggle />
        <button type="button" title="Suporte" onClick={onFeedbackClick} className={`${railButton} ${idleLook}`}>
          <MessageCircle aria-hidden="true" className="size-5" />
          <RailLabel>Suporte</RailLabel>
        </button>
        <button
          type="button"
          aria-pressed={settingsActive}
          onClick={() => onTabChange("settings")}
          className={`${railButton} ${settingsActive ? activeLook : idleLook}`}
        >
          <Settings aria-hidden="true" className="size-5" />
          <RailLabel>Opções</RailLabel>
        </button>
        <VersionLabel />
      </div>
    </nav>
  );
}
