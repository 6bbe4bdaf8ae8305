// The projection window's page: draws the one slide the back end sent, tells it when it is ready
// and when a slide that asks to be shown is in the page, and forwards the navigation keys.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { emit, fsPlugin, listen } from "@/shell";
import { trackError } from "@/frame/bridge";
import { cssFontFamily, cssFontWeight } from "@/frame/fontMapping";
import { clampTextSize, clockFallbackSize } from "@/frame/textSize";
import { ErrorSource, type ErrorSourceName } from "@/frame/vocabulary";
import { backgroundAddress, clockPlacement } from "./screenLook";
import { areasFor, currentSlide, incomingAreas, incomingLook, onDeliveredSlide, slideManner, type DrawnLook, type IncomingSlide } from "./slide";
import { Backgrounds, backgroundsHeld, cssUrl, SlideLayers, type DrawnPicture } from "./SlideLayers";
import { boundSlide, boundText } from "./slideLength";
import { subtitleStartSize } from "./useSubtitleFontSize";
import { useTextFit } from "./useTextFit";

const emptyPayload: IncomingSlide = { title: "", content: "", background: null, item_type: "empty" };

export const embeddedBackgrounds = [
  "/backgrounds/bg-song.png",
  "/backgrounds/bg-song-body.png",
  "/backgrounds/bg-bible.png",
];

const forwardedKeys = new Set([
  "Escape",
  "ArrowRight",
  "ArrowDown",
  "ArrowLeft",
  "ArrowUp",
  "Enter",
  " ",
  "PageDown",
  "PageUp",
]);

const readyFallbackMs = 200;
const pictureUndecoded = "a imagem não pôde ser decodificada";
export const pictureCacheSize = 20;

/** Path → object URL of the pictures read from disk, oldest dropped (and revoked) first. */
export class PictureCache {
  private readonly urls = new Map<string, string>();

  get(path: string): string | undefined {
    return this.urls.get(path);
  }

  put(path: string, url: string): void {
    const previous = this.urls.get(path);
    if (previous !== undefined) {
      // Two reads of the same path raced; keep the newer one.
      this.urls.delete(path);
      if (previous !== url) URL.revokeObjectURL(previous);
    }
    while (this.urls.size >= pictureCacheSize) {
      const [oldestPath, oldestUrl] = this.urls.entries().next().value as [string, string];
      this.urls.delete(oldestPath);
      URL.revokeObjectURL(oldestUrl);
    }
    this.urls.set(path, url);
  }

  clear(): void {
    for (const url of this.urls.values()) URL.revokeObjectURL(url);
    this.urls.clear();
  }
}

// How far the clock text's shadow reaches beyond the text (its 20 px blur below a 4 px offset).
const clockShadowReach = 28;

// The clock text with each digit a 0: what sizes its box.
function digitPattern(text: string): string {
  return text.replace(/[0-9]/g, "0");
}

async function readPicture(path: string): Promise<string> {
  const bytes = await fsPlugin.readFile(path);
  return URL.createObjectURL(new Blob([bytes as BlobPart]));
}

/** A picture read from disk: its path and the object URL its bytes are drawn from. */
interface ReadPicture {
  path: string;
  url: string;
}

/**
 * Keeps the picture at `path` (cached, else read), or null without a path; until a new path is
 * read, the one before. A failed read is reported; `keepOnFailure` leaves the picture shown
 * before in place.
 */
function usePicture(
  path: string | null,
  cache: PictureCache,
  alive: { current: boolean },
  failureLog: string,
  failureSource: ErrorSourceName,
  keepOnFailure: boolean,
): ReadPicture | null {
  const [picture, setPicture] = useState<ReadPicture | null>(null);
  useEffect(() => {
    if (!path) {
      setPicture(null);
      return;
    }
    const hit = cache.get(path);
    if (hit !== undefined) {
      setPicture({ path, url: hit });
      return;
    }
    // Reads are not cancelled: when the path changes quickly, the read that ends last wins.
    readPicture(path).then(
      (read) => {
        if (!alive.current) {
          URL.revokeObjectURL(read);
          return;
        }
        cache.put(path, read);
        setPicture({ path, url: read });
      },
      (e: unknown) => {
        if (!alive.current) return;
        console.error(failureLog, e);
        trackError(failureSource, e);
        if (!keepOnFailure) setPicture(null);
      },
    );
  }, [path, cache, alive, failureLog, failureSource, keepOnFailure]);
  return picture;
}

/** The clock or the count-down: its digits placed over its colour and its picture, if any. */
function ClockScreen({ slide, look, picture }: { slide: IncomingSlide; look: DrawnLook; picture: string | null }) {
  return (
    <div
      data-testid="projection-clock"
      className="fixed inset-0 overflow-hidden"
      style={{ backgroundColor: slide.clock_bg_color || "#000000" }}
    >
      {picture !== null && (
        <>
          <div
            className="absolute inset-0"
            style={{
              backgroundImage: cssUrl(picture),
              backgroundSize: "100% 100%",
              backgroundRepeat: "no-repeat",
            }}
          />
          <div className="absolute inset-0 bg-black/30" />
        </>
      )}
      <div className="absolute inset-0 flex" style={clockPlacement(slide.clock_position)}>
        <div
          data-testid="projection-clock-text"
          data-pattern={digitPattern(slide.content)}
          // Whole class names only: the stylesheet is generated from the names it finds written out.
          className={slide.is_finished === true ? "digits-frame clock-pulse" : "digits-frame"}
          style={{
            // The box takes the size of the text with every digit a 0 (the same width in figures
            // of equal width), wide enough for the shadow and placed as the bare text would be;
            // the digits are drawn over it in a box nothing can resize, so a tick lays out and
            // paints them alone.
            contain: "layout paint style",
            padding: `${clockShadowReach}px`,
            margin: `-${clockShadowReach}px`,
            color: look.lyricsColor || "#ffffff",
            fontFamily: cssFontFamily(look.lyricsFont),
            fontSize: `${clampTextSize(look.lyricsSize, clockFallbackSize)}px`,
            fontWeight: cssFontWeight(look.lyricsWeight),
            fontVariantNumeric: "tabular-nums",
            textShadow: "0 4px 20px rgba(0,0,0,0.5)",
          }}
        >
          <span className="live-digits absolute inset-0" style={{ padding: `${clockShadowReach}px` }}>
            {slide.content}
          </span>
        </div>
      </div>
    </div>
  );
}

/** The slide as the page draws it: its text held to what one slide shows, whatever was sent. */
function bounded(slide: IncomingSlide): IncomingSlide {
  const title = boundText(slide.title ?? "");
  const content = boundSlide(slide.content ?? "");
  return title === slide.title && content === slide.content ? slide : { ...slide, title, content };
}

export function ProjectionView() {
  const [payload, setPayload] = useState<IncomingSlide>(emptyPayload);
  const cacheRef = useRef<PictureCache | null>(null);
  cacheRef.current ??= new PictureCache();
  const cache = cacheRef.current;
  const alive = useRef(true);

  // Mounting: listen, fetch the current slide, then announce readiness once.
  useEffect(() => {
    console.log("[projection] Componente montando...");
    alive.current = true;
    let disposed = false;
    let unlisten: (() => void) | null = null;
    let unlistenClosed: (() => void) | null = null;
    let readySent = false;
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const sendReady = (reason: string) => {
      if (readySent || disposed) return;
      readySent = true;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      console.log(`[projection] Emitindo projection-ready (${reason})`);
      void emit("projection-ready", {});
    };

    void (async () => {
      let stop: () => void;
      try {
        stop = await onDeliveredSlide((next) => {
          console.log("[projection] Evento update_projection recebido:", next?.item_type, "title:", next?.title);
          // Drawn in the task that delivered it, not in one the scheduler queues after it: a key
          // on the operator's side reaches the screen a task sooner.
          if (next) flushSync(() => setPayload(bounded(next)));
        });
      } catch (e) {
        console.error("[projection] Erro ao escutar update_projection:", e);
        stop = () => {};
      }
      if (disposed) {
        stop();
        return;
      }
      unlisten = stop;
      // An ended projection leaves nothing in the page: the window hides first, and whatever it
      // shows next is drawn afresh, never over what the last projection left.
      try {
        const stopClosed = await listen("projection-closed", () => setPayload(emptyPayload));
        if (disposed) {
          stopClosed();
          return;
        }
        unlistenClosed = stopClosed;
      } catch (e) {
        console.error("[projection] Erro ao escutar projection-closed:", e);
      }
      try {
        const slide = await currentSlide();
        if (slide) {
          console.log("[projection] Slide inicial carregado:", slide.item_type, "title:", slide.title);
          if (!disposed) setPayload(bounded(slide));
        } else {
          console.log("[projection] Nenhum slide inicial disponível");
        }
      } catch (e) {
        console.error("[projection] Erro ao carregar slide inicial:", e);
        trackError(ErrorSource.projectionInitialSlide, e);
      }
      if (disposed) return;
      // A hidden view never runs animation frames: the timer stands in for them there.
      frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(() => sendReady("após paint"));
      });
      timer = setTimeout(() => sendReady("fallback timer"), readyFallbackMs);
    })();

    const onKey = (event: KeyboardEvent) => {
      if (!forwardedKeys.has(event.key)) return;
      event.preventDefault();
      emit("projection-key-press", { key: event.key }).catch((e: unknown) => {
        console.error("Erro ao emitir tecla da projeção:", e);
        trackError(ErrorSource.projectionKeyEmit, e);
      });
    };
    window.addEventListener("keydown", onKey);

    return () => {
      disposed = true;
      alive.current = false;
      unlisten?.();
      unlistenClosed?.();
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      window.removeEventListener("keydown", onKey);
      cache.clear();
    };
  }, [cache, alive]);

  const itemType = payload.item_type;
  const isClock = itemType === "clock";
  const manner = slideManner(itemType, payload.projection_mode, payload.title !== "" && itemType !== "empty");
  const { subtitleMode, titleShown } = manner;
  const { title: titleRect, content: contentRect } = areasFor(itemType, titleShown, incomingAreas(payload));
  const textLook = incomingLook(payload);
  // The "empty" placeholder only prepares the page: a window that shows it before the operator's
  // slide arrives (one made on demand fetches it as the current slide) shows black, never its
  // picture. Its picture is still warmed, with the built-in ones, for the slides to come.
  const backgroundToWarm = backgroundAddress(payload.background);
  const background = itemType === "empty" ? null : backgroundToWarm;
  // The look's own pictures come with every song or Bible slide and are held from the first one
  // on, through the slides that carry none (a stop, the clock), so that no slide waits for one.
  const carriedLook = [payload.song_background, payload.song_body_background, payload.bible_background]
    .map(backgroundAddress)
    .filter((address) => address !== null)
    .join("\n");
  const [heldLook, setHeldLook] = useState("");
  useEffect(() => {
    if (carriedLook !== "") setHeldLook(carriedLook);
  }, [carriedLook]);
  const look = carriedLook !== "" ? carriedLook : heldLook;
  const warmBackgrounds = useMemo(
    () => [...embeddedBackgrounds, ...(look === "" ? [] : look.split("\n")), ...(backgroundToWarm === null ? [] : [backgroundToWarm])],
    [look, backgroundToWarm],
  );
  const galleryPath = payload.is_image === true && payload.image_path ? payload.image_path : null;
  const clockPath = payload.clock_background ? payload.clock_background : null;

  const picture = usePicture(
    galleryPath,
    cache,
    alive,
    "[projection] Erro ao carregar imagem da galeria:",
    ErrorSource.projectionGalleryImage,
    true,
  );
  const clockPicture = usePicture(
    clockPath,
    cache,
    alive,
    "[projection] Erro ao carregar clock background:",
    ErrorSource.projectionClockBackground,
    false,
  );

  // Which of the three drawings is on screen; a change mounts new boxes, which are fitted anew.
  const drawing = isClock ? "clock" : galleryPath !== null && picture !== null ? "picture" : "slide";

  // How far the element drawing the picture of the layer on screen (the gallery picture or the
  // slide's background) has come; none while no such layer is on screen.
  const [drawn, setDrawn] = useState<DrawnPicture | null>(null);
  const onPictureDrawn = useCallback((now: DrawnPicture | null) => {
    setDrawn(now);
    if (now?.state === "failed") {
      console.error("[projection] Erro ao carregar imagem da galeria:", pictureUndecoded);
      trackError(ErrorSource.projectionGalleryImage, pictureUndecoded);
    }
  }, []);
  // A slide that asks to be shown is in the page once its picture is: a gallery picture when its
  // own element has decoded it (one that cannot be drawn leaves the window hidden), a background
  // when its element has decoded it or failed. The window is shown only then, never over black or
  // over the picture before.
  const ownPicture = picture !== null && picture.path === galleryPath ? picture.url : null;
  const drawnInFull =
    galleryPath !== null
      ? drawing === "picture" && ownPicture !== null && drawn?.address === ownPicture && drawn.state === "loaded"
      : drawing !== "slide" ||
        subtitleMode ||
        background === null ||
        (drawn?.address === background && drawn.state !== "loading");

  const titleFit = useTextFit<HTMLDivElement>(
    [payload.title, titleRect.top, titleRect.left, titleRect.width, titleRect.height, itemType, titleShown, drawing],
    clampTextSize(textLook.titleSize),
  );
  const contentFit = useTextFit<HTMLDivElement>(
    [
      payload.content,
      contentRect.top,
      contentRect.left,
      contentRect.width,
      contentRect.height,
      itemType,
      subtitleMode,
      drawing,
    ],
    clampTextSize(textLook.lyricsSize),
  );

  // The paint notice leaves in the same commit that put the payload in the page and fitted its
  // text (for a gallery picture, the one that drew it decoded): a hidden view never runs
  // animation frames, and the window is shown only after this. One notice per payload.
  const noticed = useRef<IncomingSlide | null>(null);
  useLayoutEffect(() => {
    const token = payload.token;
    if (token === undefined || token === null || noticed.current === payload || !drawnInFull) return;
    noticed.current = payload;
    emit("projection-painted", { token }).catch((e: unknown) => {
      console.error("[projection] Erro ao emitir projection-painted:", e);
    });
  }, [payload, drawnInFull]);

  if (isClock) {
    return <ClockScreen slide={payload} look={textLook} picture={clockPicture?.url ?? null} />;
  }

  if (drawing === "picture") {
    // Drawn as backgrounds are: a new picture over the one before until it has decoded.
    return (
      <div className="fixed inset-0 overflow-hidden bg-black">
        <Backgrounds
          address={picture?.url ?? null}
          alt="Projeção"
          testId="projection-picture"
          onDrawn={onPictureDrawn}
        />
      </div>
    );
  }

  return (
    <div
      data-testid="projection-slide"
      className="fixed inset-0 overflow-hidden"
      style={{ backgroundColor: subtitleMode ? "#00ff00" : "#000000" }}
    >
      <SlideLayers
        testIdPrefix="projection"
        background={background}
        warmBackgrounds={warmBackgrounds}
        heldBackgrounds={backgroundsHeld}
        onBackgroundDrawn={setDrawn}
        title={payload.title}
        content={payload.content}
        {...manner}
        titleRect={titleRect}
        contentRect={contentRect}
        look={textLook}
        subtitleSize={clampTextSize(textLook.lyricsSize, subtitleStartSize)}
        titleRef={titleFit.ref}
        contentRef={contentFit.ref}
      />
    </div>
  );
}
