// The presenter's logic: slides of the selected item, start, stop, freeze, moves between slides,
// keys, and keeping the projection window in step with what the operator sees.
import { useEffect, useEffectEvent, useMemo, useRef, useState } from "react";
import { listen } from "@/shell";
import { trackError, trackEvent } from "@/frame/bridge";
import { isMac } from "@/frame/platform";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { useUiStore } from "@/frame/useUiStore";
import { ErrorSource, TelemetryEvent } from "@/frame/vocabulary";
import { useBibleStore } from "@/library/useBibleStore";
import { useSongsStore } from "@/library/useSongsStore";
import {
  dropPreparedWindow,
  followChosenMonitor,
  isProjecting as projecting,
  project,
  projectionMonitor,
  projectionOwner,
  setProjectingTab,
  startProjection,
  stopProjection,
  useProjectionScreen,
} from "@/projection/projectionScreen";
import { buildSlidePayload, lookFor, lookKindOf, type OutgoingSlide } from "@/projection/slide";
import {
  isBibleItem,
  slideBackground,
  splitLinePairs,
  splitStanzas,
  splitSubtitleSlides,
  type SlideItem,
} from "@/projection/slideFormatting";
import { boundSlides, boundSlideTitle } from "@/projection/slideLength";
import { toggleFreeze, useProjectionStore, type FrozenContent } from "@/projection/useProjectionStore";
import { useTabGuardStore } from "@/projection/useTabGuard";

/** A song as the presenter reads it; Bible items have none of the optional fields. */
export interface PresentedItem extends SlideItem {
  apiId?: string | null;
  isOverride?: boolean;
  subtitle?: string[] | null;
}

interface CurrentItem {
  item: PresentedItem | null;
  index: number;
  setIndex: (index: number) => void;
}

/** The item and index of the presenter on the active tab. */
function currentItem(): CurrentItem {
  if (useUiStore.getState().activeTab === "bible") {
    const b = useBibleStore.getState();
    return { item: b.selectedBibleSong, index: b.activeBibleSlideIndex, setIndex: b.setActiveBibleSlideIndex };
  }
  const s = useSongsStore.getState();
  return { item: s.selectedSong, index: s.activeSlideIndex, setIndex: s.setActiveSlideIndex };
}

// Cutting an item into bounded slides reads every character of it: once per item and mode, not
// again at every key press (a long song took milliseconds before its slide could leave).
const cutSlides = new WeakMap<PresentedItem, { projectionMode: string; slides: string[] }>();

export function slidesOf(item: PresentedItem | null, projectionMode: string): string[] {
  if (!item) return [];
  const cut = cutSlides.get(item);
  if (cut?.projectionMode === projectionMode) return cut.slides;
  const slides = boundSlides(splitItem(item, projectionMode));
  cutSlides.set(item, { projectionMode, slides });
  return slides;
}

function splitItem(item: PresentedItem, projectionMode: string): string[] {
  if (projectionMode !== "subtitle") return splitStanzas(item.content, item.collection);
  const subtitle = item.subtitle ?? [];
  if (subtitle.length > 0 && item.isOverride === false && item.apiId) {
    return splitSubtitleSlides(subtitle, item.collection);
  }
  return splitLinePairs(item.content, item.collection);
}

async function sendSlide(slide: OutgoingSlide): Promise<void> {
  console.log("[projection] Enviando slide para projeção:", slide.itemType, "monitor:", projectionMonitor() ?? "");
  try {
    await project("presenter", { slide });
  } catch (error) {
    console.error("[projection] Erro ao projetar:", error);
    trackError(ErrorSource.projection, error);
  }
}

/**
 * The one way the presenter's slides leave, with its memory of the slide last sent (the monitor
 * is the projection's own, so the slide alone names it). Nothing leaves while frozen. A move
 * sends before it updates the store, so the slide leaves ahead of the redraw, and the redraw
 * that follows finds it sent; a held slide counts as sent while the old window goes.
 */
class SlideSender {
  private last = "";

  /** Sends `slide`; `onlyNew`: unless it is the one last sent. */
  send(slide: OutgoingSlide | null, onlyNew = false): Promise<void> {
    if (!slide || useProjectionStore.getState().isFrozen) return Promise.resolve();
    const key = JSON.stringify(slide);
    if (onlyNew && key === this.last) return Promise.resolve();
    this.last = key;
    return sendSlide(slide);
  }

  hold(slide: OutgoingSlide | null): void {
    if (slide) this.last = JSON.stringify(slide);
  }

  /** The next slide goes out whatever was sent before. */
  forget(): void {
    this.last = "";
  }
}

/** A key press of the main window, or one forwarded by the projection page (key name only). */
export interface PresenterKey {
  key: string;
  metaKey?: boolean;
  target?: EventTarget | null;
  preventDefault?: () => void;
}

function isTextField(target: EventTarget | null | undefined): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

const slidesNow = (item: PresentedItem | null) => slidesOf(item, useAppearanceStore.getState().projectionMode);

function payloadAt(index: number): OutgoingSlide | null {
  const { item } = currentItem();
  return buildSlidePayload(item, slidesNow(item), index, useAppearanceStore.getState());
}

/** The frozen preview's snapshot of the slide on screen; none without an item. */
function snapshotOfCurrent(): FrozenContent | null {
  const { item, index } = currentItem();
  if (!item || index < 0) return null;
  const look = useAppearanceStore.getState();
  const kind = lookKindOf(item);
  const { titleColor, lyricsColor } = lookFor(kind, look);
  return {
    type: "slide",
    content: slidesNow(item)[index] ?? "",
    title: boundSlideTitle(item, index),
    background: slideBackground(item, index, look.songBackground, look.songBodyBackground, look.bibleBackground),
    itemType: kind,
    titleColor,
    lyricsColor,
    projectionMode: look.projectionMode,
    subtitleFontSize: look.subtitleFontSize,
  };
}

/**
 * What the presenter does. Everything reads the stores afresh, so listeners installed once see
 * the latest state; `monitor` is the operator's selection as last drawn, `navFocusIntent` tells
 * the slide cards that a move, not a click, changed the slide.
 */
function presenterActions(sender: SlideSender, monitor: { current: string }, navFocusIntent: { current: boolean }) {
  /**
   * The projection shows `slide` unless it is the one last sent; when the operator chose another
   * monitor for it, it goes there first, and the current slide with it.
   */
  const keepInStep = async (slide: OutgoingSlide) => {
    const moving = followChosenMonitor(monitor.current);
    if (!moving) return sender.send(slide, true);
    sender.hold(slide);
    await moving;
    if (projectionOwner() === null) return;
    sender.forget();
    await sender.send(payloadAt(currentItem().index));
  };

  const select = (index: number) => {
    // sendSlide logs and reports a failed send.
    if (projectionOwner() !== null) void sender.send(payloadAt(index));
    currentItem().setIndex(index);
  };

  const start = async () => {
    const { item, index, setIndex } = currentItem();
    const slides = slidesNow(item);
    if (!item || slides.length === 0) return;
    console.log(
      "[projection] Iniciando projeção — música:",
      item.title,
      "slides:",
      slides.length,
      "monitor:",
      monitor.current,
    );
    startProjection("presenter", monitor.current);
    const at = index >= 0 ? index : 0;
    setIndex(at);
    await sender.send(payloadAt(at));
    console.log("[projection] Projeção iniciada com sucesso");
    const details = { title: item.title, collection: item.collection };
    if (isBibleItem(item)) trackEvent(TelemetryEvent.bibleUsed, details);
    else trackEvent(TelemetryEvent.songProjected, details);
  };

  const stop = () => {
    console.log("[projection] Parando projeção");
    const owner = projectionOwner();
    // A frozen projection is only ended by unfreezing first; the clock's ends at once.
    if (owner !== "clock" && useProjectionStore.getState().isFrozen) return;
    sender.forget();
    // Nothing waits on the close; stopProjection logs and reports a failure.
    void stopProjection(owner ?? "presenter");
  };

  const freeze = () => toggleFreeze(snapshotOfCurrent);

  const goPrev = () => {
    const { index, setIndex } = currentItem();
    if (index <= 0) return;
    navFocusIntent.current = true;
    // sendSlide logs and reports a failed send.
    void sender.send(payloadAt(index - 1));
    setIndex(index - 1);
  };

  const goNext = () => {
    const { item, index, setIndex } = currentItem();
    if (index >= slidesNow(item).length - 1) {
      stop();
      return;
    }
    navFocusIntent.current = true;
    // sendSlide logs and reports a failed send.
    void sender.send(payloadAt(index + 1));
    setIndex(index + 1);
  };

  const startOrStop = () => {
    if (projectionOwner() !== null) stop();
    // The start logs and reports a failed send itself.
    else if (currentItem().item) void start();
  };

  return { keepInStep, select, start, stop, freeze, goPrev, goNext, startOrStop };
}

type PresenterActions = ReturnType<typeof presenterActions>;

/**
 * The keys besides start and stop (F5, or Command+Enter on a Mac, which work also in a text
 * field): what each does, and when. "projecting": only while a projection runs; "moving": only
 * while one runs with an item selected.
 */
interface KeyAction {
  act: (a: PresenterActions) => void;
  when?: "projecting" | "moving";
  /** The page's own use of the key is kept off. */
  ownKey?: true;
}

const keyActions: Record<string, KeyAction> = {
  F10: { act: (a) => a.freeze(), ownKey: true },
  Escape: { act: (a) => a.stop(), when: "projecting" },
  ArrowRight: { act: (a) => a.goNext(), when: "moving" },
  ArrowDown: { act: (a) => a.goNext(), when: "moving" },
  ArrowLeft: { act: (a) => a.goPrev(), when: "moving" },
  ArrowUp: { act: (a) => a.goPrev(), when: "moving" },
};

function onKey(actions: PresenterActions, event: PresenterKey): void {
  // While the stop dialog is open its keys are its own: Escape only cancels it.
  if (useTabGuardStore.getState().showModal) return;
  const { key } = event;
  if (key === "F5") event.preventDefault?.();
  if (isMac() ? event.metaKey === true && key === "Enter" : key === "F5") {
    event.preventDefault?.();
    actions.startOrStop();
    return;
  }
  const action = Object.hasOwn(keyActions, key) ? keyActions[key] : undefined;
  if (!action || isTextField(event.target)) return;
  if (action.ownKey) event.preventDefault?.();
  const on = projectionOwner() !== null;
  if (action.when === "projecting" && !on) return;
  if (action.when === "moving" && !(on && currentItem().item)) return;
  action.act(actions);
}

export function useProjection(monitor: string) {
  const activeTab = useUiStore((s) => s.activeTab);
  const onBible = activeTab === "bible";
  const songItem = useSongsStore((s) => s.selectedSong);
  const songIndex = useSongsStore((s) => s.activeSlideIndex);
  const bibleItem = useBibleStore((s) => s.selectedBibleSong);
  const bibleIndex = useBibleStore((s) => s.activeBibleSlideIndex);
  const item: PresentedItem | null = onBible ? bibleItem : songItem;
  const activeSlideIndex = onBible ? bibleIndex : songIndex;
  const look = useAppearanceStore();
  const isProjecting = useProjectionScreen(projecting);
  const isFrozen = useProjectionStore((s) => s.isFrozen);

  const slides = useMemo(() => slidesOf(item, look.projectionMode), [item, look.projectionMode]);

  const monitorRef = useRef(monitor);
  monitorRef.current = monitor;
  const navFocusIntentRef = useRef(false);
  const [sender] = useState(() => new SlideSender());
  const [actions] = useState(() => presenterActions(sender, monitorRef, navFocusIntentRef));

  // Keys of the main window and those forwarded by the projection page.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => onKey(actions, event);
    window.addEventListener("keydown", onKeyDown);
    let alive = true;
    let unlisten: (() => void) | null = null;
    listen("projection-key-press", (event) => {
      console.log("[projection] Tecla recebida da projeção:", event.payload.key);
      onKey(actions, { key: event.payload.key });
    }).then(
      (stop) => (alive ? (unlisten = stop) : stop()),
      (error: unknown) => console.error(error),
    );
    return () => {
      alive = false;
      window.removeEventListener("keydown", onKeyDown);
      unlisten?.();
    };
  }, [actions]);

  // Whatever ended the projection (a stop, its window closed, its monitor gone), the next one
  // sends its first slide whatever was sent before.
  useEffect(() => {
    if (!isProjecting) sender.forget();
  }, [isProjecting, sender]);

  // A new monitor while nothing projects: the prepared window goes, and the next projection
  // makes it there. A running projection follows the operator's choice below, once unfrozen.
  const seenMonitor = useRef<string | null>(null);
  useEffect(() => {
    // The first monitor known is only remembered; an empty one means the list is still loading.
    if (seenMonitor.current === null) {
      if (monitor !== "") seenMonitor.current = monitor;
      return;
    }
    if (seenMonitor.current === monitor) return;
    seenMonitor.current = monitor;
    if (useProjectionStore.getState().isFrozen || projectionOwner() !== null) return;
    // Nothing waits for the window to go; a failure is logged and reported as a failed close.
    void dropPreparedWindow();
  }, [monitor]);

  // Keeps the window in step: the slide once more whenever what it looks like changed, and the
  // projection on the monitor the operator chose (a monitor chosen only because the chosen one
  // went away moves nothing: the projection ended with it).
  const payload = buildSlidePayload(item, slides, activeSlideIndex, look);
  const key = payload ? JSON.stringify(payload) : "";
  // Reads this render's payload without re-running on every new copy of it: the key stands for it.
  const keepInStep = useEffectEvent(() => {
    if (!isProjecting || isFrozen || !payload || payload.content === "") return;
    // The move logs a window that would not go; a send logs and reports its failure.
    void actions.keepInStep(payload);
  });
  useEffect(() => keepInStep(), [key, isProjecting, isFrozen, monitor]);

  // Unfreezing while on another tab makes that tab the projecting one.
  const wasFrozen = useRef(isFrozen);
  useEffect(() => {
    if (wasFrozen.current && !isFrozen) setProjectingTab(useUiStore.getState().activeTab);
    wasFrozen.current = isFrozen;
  }, [isFrozen]);

  return {
    isProjecting,
    isFrozen,
    slides,
    activeSlideIndex,
    handleSelectSlide: actions.select,
    handleStartProjection: actions.start,
    handleStopProjection: actions.stop,
    toggleFreeze: actions.freeze,
    goPrev: actions.goPrev,
    goNext: actions.goNext,
    navFocusIntentRef,
  };
}
