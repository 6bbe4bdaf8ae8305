// A picture of the data folder as the projection page holds it: read once through the shell's
// file operation into an object URL, kept in the page's cache, a failed read reported.
import { useEffect, useState } from "react";
import { fsPlugin } from "@/shell";
import { trackError } from "@/frame/bridge";
import type { ErrorSourceName } from "@/frame/vocabulary";
import type { PictureCache } from "./PictureCache";

async function readPicture(path: string): Promise<string> {
  const bytes = await fsPlugin.readFile(path);
  return URL.createObjectURL(new Blob([bytes as BlobPart]));
}

/** A picture read from disk: its path and the object URL its bytes are drawn from. */
interface ReadPicture {
  path: string;
  url: string;
}

/** The picture at hand, and the path whose read failed last (none once a read succeeds). */
export interface PictureAtHand {
  picture: ReadPicture | null;
  failed: string | null;
}

/**
 * Keeps the picture at `path` (cached, else read), or null without a path; until a new path is
 * read, the one before. A failed read is reported; `keepOnFailure` leaves the picture shown
 * before in place.
 */
export function usePicture(
  path: string | null,
  cache: PictureCache,
  alive: { current: boolean },
  failureLog: string,
  failureSource: ErrorSourceName,
  keepOnFailure: boolean,
): PictureAtHand {
  const [atHand, setAtHand] = useState<PictureAtHand>({ picture: null, failed: null });
  useEffect(() => {
    if (!path) {
      setAtHand({ picture: null, failed: null });
      return;
    }
    const hit = cache.get(path);
    if (hit !== undefined) {
      setAtHand({ picture: { path, url: hit }, failed: null });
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
        setAtHand({ picture: { path, url: read }, failed: null });
      },
      (e: unknown) => {
        if (!alive.current) return;
        console.error(failureLog, e);
        trackError(failureSource, e);
        setAtHand((before) => ({ picture: keepOnFailure ? before.picture : null, failed: path }));
      },
    );
  }, [path, cache, alive, failureLog, failureSource, keepOnFailure]);
  return atHand;
}
