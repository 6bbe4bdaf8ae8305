import { useEffect, useRef, useState } from "react";
import { ImageOff } from "lucide-react";
import { call, convertFileSrc } from "@/shell";
import { trackError } from "@/frame/bridge";
import { ErrorSource } from "@/frame/vocabulary";

export interface ImageFromFileProps {
  /** Absolute path of a picture in the data folder. */
  path: string;
  alt: string;
  className?: string;
  /** Shows the back end's small copy of the picture instead of the whole file. */
  thumbnail?: boolean;
}

// Thumbnail addresses already made, by picture path: a thumbnail scrolled out of the grid and
// back, or moved to another row, shows at once. Gallery pictures never change under their name.
const knownThumbnails = new Map<string, string>();
const KNOWN_MAX = 5000;

// Thumbnails asked for and not answered yet, by picture path: a cell that mounts while its
// thumbnail is being made waits for that request instead of asking again.
const pendingThumbnails = new Map<string, Promise<string>>();

/** The address of the thumbnail of the picture at `path`: known, under way, or asked for now. */
function thumbnailOf(path: string): Promise<string> {
  const known = knownThumbnails.get(path);
  if (known !== undefined) return Promise.resolve(known);
  let pending = pendingThumbnails.get(path);
  if (pending === undefined) {
    pending = call("image_thumbnail", { path }).then(
      (file) => {
        pendingThumbnails.delete(path);
        const src = convertFileSrc(file);
        if (knownThumbnails.size >= KNOWN_MAX) knownThumbnails.clear();
        knownThumbnails.set(path, src);
        return src;
      },
      (error: unknown) => {
        pendingThumbnails.delete(path);
        throw error;
      },
    );
    pendingThumbnails.set(path, pending);
  }
  return pending;
}

/**
 * Asks for the thumbnails of the pictures about to scroll into view, so that the back end makes
 * them while those in view are drawn. A failure is left to the cell that shows the picture,
 * which asks again and reports it.
 */
export function prefetchThumbnails(paths: readonly string[]): void {
  for (const path of paths) {
    if (!knownThumbnails.has(path) && !pendingThumbnails.has(path)) thumbnailOf(path).catch(() => {});
  }
}

function reportFailure(error: unknown): void {
  console.error("Erro ao carregar imagem:", error);
  trackError(ErrorSource.galleryLoadImage, error);
}

/**
 * A picture file of the data folder, streamed by the shell's local-file address (the page never
 * holds the file's bytes); as a thumbnail, the small copy the back end makes and keeps.
 */
export function ImageFromFile({ path, alt, className = "", thumbnail = false }: ImageFromFileProps) {
  // The thumbnail's address for the path it was asked for; a failure, for the path that failed.
  const [made, setMade] = useState<{ path: string; src: string } | null>(null);
  const [failedPath, setFailedPath] = useState<string | null>(null);
  // The whole picture streams in: the address whose picture has loaded.
  const [loadedSrc, setLoadedSrc] = useState<string | null>(null);
  const imgRef = useRef<HTMLImageElement>(null);

  useEffect(() => {
    if (!thumbnail || knownThumbnails.has(path)) return;
    let current = true;
    thumbnailOf(path).then(
      (src) => {
        if (current) setMade({ path, src });
      },
      (error: unknown) => {
        reportFailure(error);
        if (current) setFailedPath(path);
      },
    );
    return () => {
      current = false;
    };
  }, [path, thumbnail]);

  const src = thumbnail ? (knownThumbnails.get(path) ?? (made?.path === path ? made.src : "")) : convertFileSrc(path);

  // A picture element taken out of the page keeps its decoded pixels until the script engine
  // collects it, which a grid scrolled through hundreds of pictures outpaces by far: let go of
  // the picture as soon as the element leaves (without a source it fires no error).
  useEffect(() => {
    const img = imgRef.current;
    return () => img?.removeAttribute("src");
  }, [src]);

  if (failedPath === path) {
    return (
      <div
        role="img"
        aria-label={`Erro ao carregar ${alt}`}
        className={`${className} flex items-center justify-center bg-muted/30`}
      >
        <ImageOff aria-hidden="true" className="size-6 text-muted-foreground" />
      </div>
    );
  }
  const placeholder = (
    <div role="status" aria-label="Carregando imagem" className={`${className} animate-pulse bg-muted`} />
  );
  if (!src) return placeholder;
  // A thumbnail shows as soon as its address is known (a small file, often already at hand); the
  // whole picture only once it has loaded, the placeholder standing in until then.
  const waiting = !thumbnail && loadedSrc !== src;
  return (
    <>
      {waiting && placeholder}
      <img
        key={src}
        ref={imgRef}
        src={src}
        alt={alt}
        className={className}
        hidden={waiting}
        // The grid mounts only the rows in view and a few beyond: those few load at once, so that
        // they are drawn before they scroll in. The whole picture is hidden while it loads, and a
        // hidden picture loads only when asked at once.
        loading="eager"
        decoding="async"
        onLoad={() => setLoadedSrc(src)}
        onError={() => {
          if (!imgRef.current?.getAttribute("src")) return;
          knownThumbnails.delete(path);
          reportFailure(`Não foi possível ler a imagem: ${path}`);
          setFailedPath(path);
        }}
      />
    </>
  );
}
