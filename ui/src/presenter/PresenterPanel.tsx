import { useCallback } from "react";
import { ChevronLeft, ChevronRight, Circle, ExternalLink, Monitor, Snowflake } from "lucide-react";
import { openerPlugin, shellConfig } from "@/shell";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { useUiStore } from "@/frame/useUiStore";
import { Button } from "@/frame/widgets/Button";
import { SelectBox } from "@/frame/widgets/SelectBox";
import { useBibleStore } from "@/library/useBibleStore";
import { useSongsStore } from "@/library/useSongsStore";
import { FrozenPreview } from "./FrozenPreview";
import { LivePreview } from "./LivePreview";
import { ProjectionControls } from "@/projection/ProjectionControls";
import { SlideCard } from "@/projection/SlideCard";
import { bibleCollection, highlightSearchText, slideTitle } from "@/projection/slideFormatting";
import { useMonitors } from "@/projection/useMonitors";
import { useProjection, type PresentedItem } from "./useProjection";
import { useProjectionStore } from "@/projection/useProjectionStore";

/** The product site's page of a catalogue song. */
export function songPageUrl(apiId: string): string {
  return `${shellConfig().siteUrl}/louvores/${encodeURIComponent(apiId)}`;
}

function headingOf(item: PresentedItem): string {
  return item.number ? `${String(item.number)} - ${item.title}` : item.title;
}

/** The presenter: slides of the selected item, the projection's controls and its preview. */
export function PresenterPanel() {
  const { monitors, selectedMonitor, setSelectedMonitor, monitorAspectRatio, monitorWidth, monitorHeight } =
    useMonitors();
  const p = useProjection(selectedMonitor);
  const activeTab = useUiStore((s) => s.activeTab);
  const onBible = activeTab === "bible";
  const songItem = useSongsStore((s) => s.selectedSong);
  const bibleItem = useBibleStore((s) => s.selectedBibleSong);
  const addToBiblePlaylist = useBibleStore((s) => s.addToBiblePlaylist);
  const searchQuery = useSongsStore((s) => s.searchQuery);
  const item: PresentedItem | null = onBible ? bibleItem : songItem;
  const frozenContent = useProjectionStore((s) => s.frozenContent);
  const look = useAppearanceStore();

  const addVerse = useCallback(
    (index: number) => {
      if (!bibleItem) return;
      const block = bibleItem.content.split("\n\n")[index];
      if (!block) return;
      addToBiblePlaylist({ title: slideTitle(bibleItem, index), content: block, collection: bibleCollection });
    },
    [bibleItem, addToBiblePlaylist],
  );

  const { slides, activeSlideIndex: index, isProjecting, isFrozen } = p;
  const count = slides.length;
  const valid = index >= 0 && index < count;
  const unit = onBible ? "Versículo" : "Estrofe";
  const options =
    monitors.length > 0
      ? monitors.map((m) => ({ value: m.name, label: m.label }))
      : [{ value: "", label: "Carregando..." }];
  const apiId = !onBible && songItem?.apiId ? songItem.apiId : null;
  const pageUrl = apiId ? songPageUrl(apiId) : "";

  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col">
      <div className="flex items-center justify-between gap-4 border-b border-border px-6 py-3">
        <div className="flex items-center gap-3">
          <span className="text-sm font-semibold text-muted-foreground">Exibir em</span>
          <div className="w-56">
            <SelectBox value={selectedMonitor} onChange={setSelectedMonitor} options={options} aria-label="Exibir em" />
          </div>
        </div>
        <div className="flex items-center gap-2">
          <ProjectionControls
            part="presenter"
            isProjecting={isProjecting}
            isFrozen={isFrozen}
            canProject={item !== null}
            onToggleFreeze={p.toggleFreeze}
            onStop={p.handleStopProjection}
            // The start logs and reports a failed send itself.
            onProject={() => void p.handleStartProjection()}
          />
        </div>
      </div>

      {!item ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-3 text-muted-foreground">
          <Monitor aria-hidden="true" className="size-12 opacity-40" />
          <p className="text-lg font-semibold">Selecione um louvor do culto</p>
          <p className="text-sm">Adicione louvores pela lista à esquerda</p>
        </div>
      ) : (
        <div className="flex min-h-0 flex-1 gap-6 p-6">
          <section className="flex min-h-0 min-w-0 flex-1 flex-col gap-3">
            <div className="flex items-start justify-between gap-3">
              <div className="min-w-0">
                <h2
                  className="truncate text-xl font-bold text-foreground"
                  dangerouslySetInnerHTML={{ __html: highlightSearchText(headingOf(item), searchQuery) }}
                />
                <p className="text-sm text-muted-foreground">{`${count} ${onBible ? "versículos" : "estrofes"}`}</p>
              </div>
              {isProjecting && (
                <div className="flex gap-2">
                  <Button
                    size="sm"
                    disabled={index <= 0}
                    onClick={p.goPrev}
                    icon={<ChevronLeft aria-hidden="true" className="size-4" />}
                  >
                    Anterior
                  </Button>
                  <Button size="sm" disabled={index >= count - 1} onClick={p.goNext}>
                    Próximo
                    <ChevronRight aria-hidden="true" className="size-4" />
                  </Button>
                </div>
              )}
            </div>
            <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto pr-1">
              {slides.map((html, i) => (
                <SlideCard
                  key={i}
                  index={i}
                  isActive={i === index}
                  isProjecting={isProjecting}
                  slideHTML={html}
                  searchQuery={searchQuery}
                  activeTab={activeTab}
                  navFocusIntentRef={p.navFocusIntentRef}
                  onSelect={p.handleSelectSlide}
                  onAddToPlaylist={onBible && look.projectionMode !== "subtitle" ? addVerse : undefined}
                />
              ))}
            </div>
          </section>

          <section className="flex w-[42%] min-w-0 flex-col gap-4 overflow-y-auto">
            {!onBible && (
              <div className="flex gap-2 rounded-xl bg-muted p-1">
                {(
                  [
                    ["default", "PADRÃO"],
                    ["subtitle", "LEGENDA"],
                  ] as const
                ).map(([mode, label]) => (
                  <button
                    key={mode}
                    type="button"
                    aria-pressed={look.projectionMode === mode}
                    disabled={isProjecting}
                    onClick={() => look.setProjectionMode(mode)}
                    className={`flex-1 rounded-lg px-3 py-1.5 text-xs font-bold disabled:opacity-50 ${
                      look.projectionMode === mode ? "bg-primary text-primary-foreground" : "text-muted-foreground"
                    }`}
                  >
                    {label}
                  </button>
                ))}
              </div>
            )}
            <h3 className="flex items-center gap-2 text-sm font-bold text-foreground">
              <Monitor aria-hidden="true" className="size-4" />
              {isFrozen ? (
                <span className="flex items-center gap-1 text-info">
                  <Snowflake aria-hidden="true" className="size-3.5" />
                  CONGELADO
                </span>
              ) : isProjecting ? (
                <span className="flex items-center gap-1 text-success">
                  <Circle aria-hidden="true" className="size-3 fill-current" />
                  AO VIVO
                </span>
              ) : (
                <span className="text-muted-foreground">Preview</span>
              )}
            </h3>
            {isFrozen && frozenContent ? (
              <FrozenPreview
                frozenContent={frozenContent}
                aspectRatio={monitorAspectRatio}
                monitorWidth={monitorWidth}
                monitorHeight={monitorHeight}
              />
            ) : (
              <LivePreview
                selectedSong={item}
                activeSlideIndex={index}
                slides={slides}
                isProjecting={isProjecting}
                isFrozen={isFrozen}
                projectionMode={look.projectionMode}
                songBackground={look.songBackground}
                songBodyBackground={look.songBodyBackground}
                bibleBackground={look.bibleBackground}
                aspectRatio={monitorAspectRatio}
                monitorWidth={monitorWidth}
                monitorHeight={monitorHeight}
              />
            )}
            {valid && (
              <div className="flex flex-col gap-2">
                <div className="flex justify-between text-sm text-muted-foreground">
                  <span data-testid="slide-position">{`${unit} ${index + 1} de ${count}`}</span>
                  <span data-testid="slide-percent">{`${Math.round(((index + 1) / count) * 100)}%`}</span>
                </div>
              </div>
            )}
            {count > 0 && (
              <div className="h-1.5 overflow-hidden rounded-full bg-muted">
                <div
                  className={`h-full rounded-full bg-gradient-to-r ${
                    isProjecting ? "from-success to-info" : "from-muted-foreground to-border"
                  }`}
                  style={{ width: `${(valid ? (index + 1) / count : 0) * 100}%` }}
                />
              </div>
            )}
            {apiId && (
              <button
                type="button"
                // The catch logs a page that would not open.
                onClick={() => void openerPlugin.openUrl(pageUrl).catch((e: unknown) => console.error(e))}
                className="mt-auto flex items-center justify-between gap-3 rounded-xl border border-border bg-card p-3 text-left hover:border-primary/50"
              >
                <span className="flex min-w-0 flex-col">
                  <span className="text-sm font-semibold text-foreground">Acessar no Cantrela.app</span>
                  <span className="truncate text-xs text-muted-foreground">{pageUrl.replace(/^[a-z]+:\/\//i, "")}</span>
                </span>
                <ExternalLink aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
              </button>
            )}
          </section>
        </div>
      )}
    </div>
  );
}
