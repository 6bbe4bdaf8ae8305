import { createElement, useEffect, useState, type ComponentType } from "react";

/** A pane whose code is read when it is first drawn, or earlier through `preload`. */
export interface LazyPane<P extends object> {
  (props: P): ReturnType<typeof createElement> | null;
  preload: () => Promise<void>;
}

/**
 * The start reads only what the song list needs; every other pane is read on first use, or once
 * the list is on screen. A pane whose code is in draws at once; until then it draws nothing, and
 * a code that cannot be read is the page's error, as a failed drawing is.
 */
export function lazyPane<P extends object>(load: () => Promise<ComponentType<P>>): LazyPane<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<void> | null = null;
  const preload = () =>
    (loading ??= load().then(
      (component) => {
        loaded = component;
      },
      (error: unknown) => {
        // A later use tries again.
        loading = null;
        throw error;
      },
    ));

  function Pane(props: P) {
    const [failure, setFailure] = useState<{ error: unknown } | null>(null);
    const [, setReady] = useState(false);
    useEffect(() => {
      if (loaded) return;
      let alive = true;
      preload().then(
        () => alive && setReady(true),
        (error: unknown) => alive && setFailure({ error }),
      );
      return () => {
        alive = false;
      };
    }, []);
    if (failure) throw failure.error;
    return loaded ? createElement(loaded, props) : null;
  }
  return Object.assign(Pane, { preload });
}
