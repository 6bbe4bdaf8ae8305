// The projection window's page: draws the one slide the back end sent, tells it when it is ready
// and when a slide that asks to be shown is in the page, and forwards the navigation keys.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { emit, listen } from "@/shell";
import { trackError } from "@/frame/bridge";
import { clampTextSize } from "@/frame/textSize";
import { ErrorSource } from "@/frame/vocabulary";
import { Backgrounds, backgroundsHeld, type DrawnPicture } from "./Backgrounds";
import { ClockScreen } from "./ClockScreen";
import { PictureCache } from "./PictureCache";
import { backgroundAddress } from "./screenLook";
import {
  areasFor,
  currentSlide,
  incomingAreas,
  incomingLook,
  onDeliveredSlide,
  slideManner,
  type IncomingSlide,
} from "./slide";
import { SlideLayers } from "./SlideLayers";
import { boundSlide, boundText } from "./slideLength";
import { subtitleStartSize } from "./useSubtitleFontSize";
import { usePicture } from "./usePicture";
import { useTextFit } from "./useTextFit";

const emptyPayload: IncomingSlide = { title: "", content: "", background: null, item_type: "empty" };

const embeddedBackgrounds = ["/backgrounds/bg-song.png", "/backgrounds/bg-song-body.png", "/backgrounds/bg-bible.png"];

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
      // The back end shows the window once it hears this; nothing here waits on it.
      void emit("projection-ready", {});
    };

    // Each step catches its own failure; after an unmount `disposed` stops it.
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
    () => [
      ...embeddedBackgrounds,
      ...(look === "" ? [] : look.split("\n")),
      ...(backgroundToWarm === null ? [] : [backgroundToWarm]),
    ],
    [look, backgroundToWarm],
  );
  const galleryPath = payload.is_image === true && payload.image_path ? payload.image_path : null;
  const clockPath = payload.clock_background ? payload.clock_background : null;

  const gallery = usePicture(
    galleryPath,
    cache,
    alive,
    "[projection] Erro ao carregar imagem da galeria:",
    ErrorSource.projectionGalleryImage,
    true,
  );
  const clock = usePicture(
    clockPath,
    cache,
    alive,
    "[projection] Erro ao carregar clock background:",
    ErrorSource.projectionClockBackground,
    false,
  );

  // How far the element drawing the picture of the layer on screen (the gallery picture, the
  // slide's background or the clock's picture) has come; none while no such layer is on screen.
  const [drawn, setDrawn] = useState<DrawnPicture | null>(null);
  // A gallery picture its element could not decode: it is not drawn, the slide drawing is.
  const [undecodable, setUndecodable] = useState<string | null>(null);
  const onPictureDrawn = useCallback((now: DrawnPicture | null) => {
    setDrawn(now);
    if (now?.state === "failed") {
      setUndecodable(now.address);
      console.error("[projection] Erro ao carregar imagem da galeria:", pictureUndecoded);
      trackError(ErrorSource.projectionGalleryImage, pictureUndecoded);
    }
  }, []);
  const picture = gallery.picture !== null && gallery.picture.url !== undecodable ? gallery.picture : null;

  // Which of the three drawings is on screen; a change mounts new boxes, which are fitted anew.
  const drawing = isClock ? "clock" : galleryPath !== null && picture !== null ? "picture" : "slide";

  // A slide that asks to be shown is in the page once what it draws is: a gallery picture or the
  // clock's picture when its own element has decoded it, a background when its element has decoded
  // it or failed; a picture that cannot be read or decoded leaves the drawing without it (the
  // slide drawing, or the clock on its colour), which is then what is shown. The window is shown
  // only then: never over black, a picture still loading, or the picture before.
  const settled = (address: string | null | undefined) =>
    address != null && drawn?.address === address && drawn.state !== "loading";
  const ownPicture = gallery.picture !== null && gallery.picture.path === galleryPath ? gallery.picture.url : null;
  const clockPicture = clock.picture !== null && clock.picture.path === clockPath ? clock.picture.url : null;
  let drawnInFull: boolean;
  if (isClock) {
    drawnInFull = clockPath === null || clock.failed === clockPath || settled(clockPicture);
  } else if (galleryPath !== null) {
    drawnInFull =
      gallery.failed === galleryPath ||
      (ownPicture !== null && (ownPicture === undecodable || (drawing === "picture" && settled(ownPicture))));
  } else {
    drawnInFull = subtitleMode || background === null || settled(background);
  }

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
    return (
      <ClockScreen slide={payload} look={textLook} picture={clock.picture?.url ?? null} onPictureDrawn={setDrawn} />
    );
  }

  if (drawing === "picture" && picture !== null) {
    // Drawn as backgrounds are: a new picture over the one before until it has decoded.
    return (
      <div className="fixed inset-0 overflow-hidden bg-black">
        <Backgrounds address={picture.url} alt="Projeção" testId="projection-picture" onDrawn={onPictureDrawn} />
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
