import { useCallback, useEffect, useRef, useState } from "react";

export interface ServiceListCollapse {
  songs: boolean;
  bible: boolean;
}

/**
 * One collapsed flag per service list (songs open, Bible closed at start); a collapsed list
 * opens by itself when it grows.
 */
export function useServiceListCollapse(songCount: number, bibleCount: number) {
  const [collapsed, setCollapsed] = useState<ServiceListCollapse>({ songs: false, bible: true });
  const previous = useRef({ songs: songCount, bible: bibleCount });

  useEffect(() => {
    const grewSongs = songCount > previous.current.songs;
    const grewBible = bibleCount > previous.current.bible;
    previous.current = { songs: songCount, bible: bibleCount };
    if (grewSongs || grewBible) {
      setCollapsed((c) => ({
        songs: grewSongs ? false : c.songs,
        bible: grewBible ? false : c.bible,
      }));
    }
  }, [songCount, bibleCount]);

  const toggle = useCallback(
    (list: keyof ServiceListCollapse) => setCollapsed((c) => ({ ...c, [list]: !c[list] })),
    [],
  );

  return { collapsed, toggle };
}
