import { useEffect, useRef, useState, type ReactNode } from "react";
import { Palette, RefreshCw, Settings } from "lucide-react";
import { call, dialogPlugin, fsPlugin } from "@/shell";
import { useAutoSync } from "@/library/useAutoSync";
import { backgroundAddress } from "@/projection/screenLook";
import { useMonitors } from "@/projection/useMonitors";
import { useUpdater } from "@/diagnostics/useUpdater";
import { trackError } from "@/frame/bridge";
import { useReducedMotion } from "@/frame/motion";
import { AreaSelector } from "@/frame/area/AreaSelector";
import { SettingsPreview, type VisualTab } from "./SettingsPreview";
import { SystemSection } from "./SystemSection";
import { VisualControls, type EditedArea } from "./VisualControls";
import type { AreaRect } from "@/frame/settings";
import { useAppearanceStore, type AppearanceState } from "@/frame/useAppearanceStore";
import { ErrorSource } from "@/frame/vocabulary";

export interface SettingsPanelProps {
  showSuccess: (message: string, durationMs?: number) => void;
  /** Build time in Unix seconds, when known. */
  buildTs: number | null | undefined;
}

type Section = "visual" | "system";

const sections = [
  { id: "visual", label: "Visual", description: "Identidade visual da projeção", icon: Palette },
  { id: "system", label: "Sistema", description: "Atualizações e core", icon: RefreshCw },
] as const;

const pictureFilters = [{ name: "Imagens", extensions: ["jpg", "png", "jpeg", "webp"] }];

/** The path the operator chose in the native dialog, or null when cancelled. */
async function choosePicture(): Promise<string | null> {
  const chosen = await dialogPlugin.open({ multiple: false, filters: pictureFilters });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen;
}

// Each edited area: its field, setter and the sub-tab background it is drawn over.
const areaEdits: Record<EditedArea, { field: keyof AppearanceState; set: keyof AppearanceState }> = {
  title: { field: "titleArea", set: "setTitleArea" },
  content: { field: "contentArea", set: "setContentArea" },
  lyrics: { field: "lyricsArea", set: "setLyricsArea" },
  bibleTitle: { field: "bibleTitleArea", set: "setBibleTitleArea" },
  bibleContent: { field: "bibleContentArea", set: "setBibleContentArea" },
};

const pulseMs = 2000;

/**
 * A badge whose background lights and dims every 2 s (each change repaints the badge alone); it
 * stays still under reduced motion.
 */
export function PulseBadge({ children }: { children: ReactNode }) {
  const [lit, setLit] = useState(false);
  const still = useReducedMotion();
  useEffect(() => {
    if (still) return;
    const timer = setInterval(() => setLit((on) => !on), pulseMs);
    return () => clearInterval(timer);
  }, [still]);
  return (
    <span
      data-lit={lit && !still ? "" : undefined}
      className="badge-pulse rounded-full border border-primary/30 px-3 py-1 text-xs font-bold text-primary"
    >
      {children}
    </span>
  );
}

/** The bytes of the clock picture as an object address, released when replaced. */
function useClockPictureUrl(path: string): string {
  const [url, setUrl] = useState("");
  const current = useRef("");
  useEffect(() => {
    let alive = true;
    const replace = (next: string) => {
      if (current.current) URL.revokeObjectURL(current.current);
      current.current = next;
      setUrl(next);
    };
    if (path === "") {
      replace("");
      return;
    }
    fsPlugin.readFile(path).then(
      (bytes) => {
        if (alive) replace(URL.createObjectURL(new Blob([bytes as BlobPart])));
      },
      () => {
        // An unreadable picture leaves the preview without one; the setting stays.
        if (alive) replace("");
      },
    );
    return () => {
      alive = false;
    };
  }, [path]);
  useEffect(
    () => () => {
      if (current.current) URL.revokeObjectURL(current.current);
    },
    [],
  );
  return url;
}

/** The settings tab: the projection look with its live preview, and the system cards. */
export function SettingsPanel({ showSuccess, buildTs }: SettingsPanelProps) {
  const autoSync = useAutoSync();
  const { monitorAspectRatio, monitorWidth } = useMonitors();
  const { checkForUpdate } = useUpdater({ showSuccess });

  const [section, setSection] = useState<Section>("visual");
  const [tab, setTab] = useState<VisualTab>("title");
  const [editing, setEditing] = useState<EditedArea | null>(null);

  const clockBackground = useAppearanceStore((s) => s.clockBackground);
  const clockPictureUrl = useClockPictureUrl(clockBackground);

  const pickProjectionBackground = async (set: (path: string) => void) => {
    try {
      const path = await choosePicture();
      if (path === null) return;
      set(await call("save_projection_background", { path }));
    } catch (error) {
      trackError(ErrorSource.settingsSaveProjectionBackground, error);
    }
  };

  const pickClockBackground = async () => {
    try {
      const path = await choosePicture();
      if (path === null) return;
      const stored = await call("save_clock_background", { path });
      useAppearanceStore.getState().setClockBackground(stored);
    } catch (error) {
      trackError(ErrorSource.settingsSaveClockBackground, error);
    }
  };

  const removeClockBackground = async () => {
    try {
      await call("delete_clock_background");
      useAppearanceStore.getState().setClockBackground("");
    } catch (error) {
      trackError(ErrorSource.settingsDeleteClockBackground, error);
    }
  };

  let editor = null;
  if (editing) {
    const look = useAppearanceStore.getState();
    const { field, set } = areaEdits[editing];
    const background =
      tab === "bible" ? look.bibleBackground : tab === "title" ? look.songBackground : look.songBodyBackground;
    editor = (
      <AreaSelector
        backgroundSrc={backgroundAddress(background) ?? ""}
        initialArea={look[field] as AreaRect}
        onSelect={(area) => {
          (useAppearanceStore.getState()[set] as (a: AreaRect) => void)(area);
          setEditing(null);
        }}
        onCancel={() => setEditing(null)}
      />
    );
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col overflow-hidden">
      <header className="flex items-center justify-between gap-4 border-b border-border px-8 py-5">
        <div className="flex items-center gap-3">
          <Settings aria-hidden="true" className="size-6 text-primary" />
          <div>
            <h1 className="text-2xl font-bold tracking-tight">Painel de Configurações</h1>
            <p className="text-sm text-muted-foreground">Gerencie a identidade visual da sua projeção em tempo real.</p>
          </div>
        </div>
        <PulseBadge>Modo Edição Ativo</PulseBadge>
      </header>
      <div className="flex min-h-0 flex-1">
        <nav
          aria-label="Seções de configuração"
          className="flex w-20 shrink-0 flex-col gap-2 border-r border-border p-3 lg:w-64"
        >
          {sections.map(({ id, label, description, icon: Icon }) => (
            <button
              key={id}
              type="button"
              aria-label={label}
              aria-current={section === id ? "page" : undefined}
              onClick={() => setSection(id)}
              className={`flex items-center gap-3 rounded-xl p-3 text-left ${section === id ? "bg-primary/10 text-primary" : "text-muted-foreground hover:bg-secondary hover:text-foreground"}`}
            >
              <Icon aria-hidden="true" className="size-5 shrink-0" />
              <span className="hidden min-w-0 lg:block">
                <span className="block text-sm font-semibold">{label}</span>
                <span className="block truncate text-[11px] opacity-70">{description}</span>
              </span>
            </button>
          ))}
        </nav>
        {section === "visual" ? (
          <div className="flex min-h-0 flex-1 gap-6 overflow-hidden p-6">
            <SettingsPreview
              tab={tab}
              onTab={setTab}
              aspectRatio={monitorAspectRatio}
              monitorWidth={monitorWidth}
              clockPictureUrl={clockPictureUrl}
            />
            <div className="flex w-full shrink-0 flex-col gap-4 overflow-y-auto pr-1 lg:w-96">
              <VisualControls
                tab={tab}
                aspectRatio={monitorAspectRatio}
                // Each picker reports its own failure.
                onPickProjectionBackground={(set) => void pickProjectionBackground(set)}
                onPickClockBackground={() => void pickClockBackground()}
                onRemoveClockBackground={() => void removeClockBackground()}
                onEditArea={setEditing}
              />
            </div>
          </div>
        ) : (
          <div className="min-h-0 flex-1 overflow-y-auto p-6">
            <SystemSection
              autoSync={autoSync}
              checkForUpdate={checkForUpdate}
              showSuccess={showSuccess}
              buildTs={buildTs}
            />
          </div>
        )}
      </div>
      {editor}
    </div>
  );
}
