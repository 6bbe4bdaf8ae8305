// A layer of pictures, each drawn by an element of its own that the page keeps: the slide's
// background, the gallery picture and the clock's picture, on the projection page and in the
// presenter's previews.
import { useLayoutEffect, useRef, useState } from "react";

// The pictures a background element keeps in the page: the song's, its body's and the Bible's,
// and one more, so that going back and forth between slides needs no new read or decoding.
export const backgroundsHeld = 4;

/** How far the element drawing a picture has come. */
export type PictureState = "loading" | "loaded" | "failed";

/** The picture an element draws, and how far it has come. */
export interface DrawnPicture {
  address: string;
  state: PictureState;
}

export interface BackgroundsProps {
  /** The picture drawn, or none. */
  address: string | null;
  /** Pictures held ready beside it, drawn by nobody yet (the page warms the look's own). */
  warm?: readonly string[];
  /** How many pictures are held at most. */
  held?: number;
  testId: string;
  /** The drawn picture's alternative text; the held ones have none. */
  alt?: string;
  /**
   * Told, after the commit that draws it, how far the drawn picture's element has come; none when
   * nothing is drawn or the layer has gone.
   */
  onDrawn?: (drawn: DrawnPicture | null) => void;
}

/** One element in the page and what it has done: its load is its own, never its address's. */
interface HeldPicture extends DrawnPicture {
  id: number;
}

let nextPictureId = 0;

/**
 * The background picture, each picture drawn by an element of its own that stays in the page
 * once it has been wanted (the last few): whatever the view's cache keeps, the page has them. A
 * new picture is drawn over the one before, which stays on screen until the element now drawn has
 * decoded (or failed): a change never shows black in between. A picture that comes back after its
 * element was let go gets a new element, which must load again before it counts as drawn.
 */
export function Backgrounds({ address, warm = [], held = 2, testId, alt = "", onDrawn }: BackgroundsProps) {
  const warmKey = warm.join("\n");
  const [pictures, setPictures] = useState<readonly HeldPicture[]>([]);
  const [shown, setShown] = useState<number | null>(null);

  // Held least recently wanted first; the drawn picture and the one still on screen are kept.
  useLayoutEffect(() => {
    const wanted = [...new Set([...(warmKey === "" ? [] : warmKey.split("\n")), ...(address ? [address] : [])])];
    setPictures((previous) => {
      const kept = previous.filter((p) => !wanted.includes(p.address));
      const next = [
        ...kept,
        ...wanted.map(
          (w) =>
            previous.find((p) => p.address === w) ?? { id: ++nextPictureId, address: w, state: "loading" as const },
        ),
      ];
      const limit = Math.max(held, wanted.length + 1);
      while (next.length > limit) {
        const drop = next.findIndex((p) => p.address !== address && p.id !== shown);
        if (drop < 0) break;
        next.splice(drop, 1);
      }
      return next.length === previous.length && next.every((p, i) => p === previous[i]) ? previous : next;
    });
  }, [address, warmKey, held, shown]);

  const drawn = address === null ? undefined : pictures.find((p) => p.address === address);
  const ready = drawn !== undefined && drawn.state !== "loading";

  useLayoutEffect(() => {
    if (address === null) setShown(null);
    else if (drawn && ready) setShown(drawn.id);
  }, [address, drawn, ready]);

  const drawnState = drawn?.state;
  useLayoutEffect(() => {
    onDrawn?.(address !== null && drawnState !== undefined ? { address, state: drawnState } : null);
  }, [address, drawnState, onDrawn]);
  // Gone with its elements: what it said no longer holds.
  const told = useRef(onDrawn);
  told.current = onDrawn;
  useLayoutEffect(() => () => told.current?.(null), []);

  const settle = (id: number, state: PictureState) =>
    setPictures((previous) =>
      previous.some((p) => p.id === id && p.state === "loading")
        ? previous.map((p) => (p.id === id ? { ...p, state } : p))
        : previous,
    );

  return (
    <div className="absolute inset-0" style={{ zIndex: 0 }}>
      {pictures.map((picture) => {
        const isDrawn = picture === drawn;
        const visible = isDrawn || (picture.id === shown && !ready && address !== null);
        return (
          <img
            key={picture.id}
            src={picture.address}
            alt={isDrawn ? alt : ""}
            aria-hidden={isDrawn && alt !== "" ? undefined : "true"}
            draggable={false}
            decoding="sync"
            data-testid={isDrawn ? testId : undefined}
            className="absolute inset-0 h-full w-full"
            style={{ objectFit: "fill", visibility: visible ? "visible" : "hidden", zIndex: isDrawn ? 1 : 0 }}
            onLoad={(event) => {
              event.currentTarget.decode().then(
                () => settle(picture.id, "loaded"),
                () => settle(picture.id, "failed"),
              );
            }}
            onError={() => settle(picture.id, "failed")}
          />
        );
      })}
    </div>
  );
}
