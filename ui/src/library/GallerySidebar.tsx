import { useEffect, useRef } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { ImagePlus, Images, Loader2 } from "lucide-react";
import { ImageFromFile, prefetchThumbnails } from "./ImageFromFile";
import { useGalleryStore, type ImageInfo } from "./useGalleryStore";

const COLUMNS = 2;
const GAP_PX = 8;
// Thumbnails asked for beyond the rows drawn: about two screens of the grid, enough to keep the
// back end's makers at work while the operator scrolls, without more cells in the page.
const PREFETCH = 16;

type Cell = { image: ImageInfo } | { placeholder: number };

/** The gallery's side column: the import button and the thumbnail grid. */
export function GallerySidebar() {
  const galleryImages = useGalleryStore((s) => s.galleryImages);
  const selectedImage = useGalleryStore((s) => s.selectedImage);
  const galleryLoading = useGalleryStore((s) => s.galleryLoading);
  const importingImages = useGalleryStore((s) => s.importingImages);
  const importError = useGalleryStore((s) => s.importError);
  const importImages = useGalleryStore((s) => s.importImages);
  const setSelectedImage = useGalleryStore((s) => s.setSelectedImage);

  useEffect(() => {
    // The store logs and reports a failed load.
    void useGalleryStore.getState().loadGalleryImages();
  }, []);

  // The grid is drawn a few rows beyond the view at a time: a gallery of hundreds of pictures
  // keeps only those rows' thumbnails in the page.
  const cells: Cell[] = galleryImages.map((image) => ({ image }));
  if (importingImages) cells.push({ placeholder: 0 }, { placeholder: 1 });
  const scrollRef = useRef<HTMLDivElement>(null);
  const showGrid = !galleryLoading && galleryImages.length > 0;
  const virtualizer = useVirtualizer({
    count: showGrid ? Math.ceil(cells.length / COLUMNS) : 0,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => 150,
    gap: GAP_PX,
    overscan: 5,
  });

  const lastRow = virtualizer.getVirtualItems().at(-1)?.index ?? -1;
  useEffect(() => {
    if (lastRow < 0) return;
    const from = (lastRow + 1) * COLUMNS;
    prefetchThumbnails(galleryImages.slice(from, from + PREFETCH).map((image) => image.path));
  }, [lastRow, galleryImages]);

  let body;
  if (galleryLoading) {
    body = (
      <div role="status" aria-label="Carregando imagens" className="grid grid-cols-2 gap-2">
        {Array.from({ length: 6 }, (_, i) => (
          <div key={i} className="aspect-square animate-pulse rounded-lg bg-muted" />
        ))}
      </div>
    );
  } else if (galleryImages.length === 0) {
    body = (
      <div className="flex flex-col items-center gap-2 py-10 text-center">
        <Images aria-hidden="true" className="size-10 text-muted-foreground" />
        <p className="text-sm font-medium">Nenhuma imagem importada</p>
        <p className="text-xs text-muted-foreground">Importe imagens para projetá-las</p>
        <button
          type="button"
          className="mt-2 flex items-center gap-2 rounded-lg border border-border px-3 py-1.5 text-sm hover:bg-accent"
          // The store shows, logs and reports a failed import.
          onClick={() => void importImages()}
        >
          <ImagePlus aria-hidden="true" className="size-4" />
          Importar
        </button>
      </div>
    );
  } else {
    const renderCell = (cell: Cell) => {
      if ("placeholder" in cell) {
        return (
          <div
            key={`importing-${cell.placeholder}`}
            className="flex aspect-square animate-pulse items-center justify-center rounded-lg bg-muted"
          >
            <Loader2 aria-hidden="true" className="size-5 animate-spin text-muted-foreground" />
          </div>
        );
      }
      const { image } = cell;
      const selected = image.filename === selectedImage?.filename;
      return (
        <button
          key={image.filename}
          type="button"
          aria-label={`Selecionar ${image.filename}`}
          aria-pressed={selected}
          className={`gallery-thumb aspect-square overflow-hidden rounded-lg border-2 transition-transform ${
            selected ? "scale-[0.97] border-primary" : "border-transparent"
          }`}
          onClick={() => setSelectedImage(image)}
        >
          <ImageFromFile path={image.path} alt={image.filename} className="size-full object-cover" thumbnail />
        </button>
      );
    };
    body = (
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => (
          <div
            key={row.key}
            data-index={row.index}
            ref={virtualizer.measureElement}
            className="absolute left-0 top-0 grid w-full grid-cols-2 gap-2"
            style={{ transform: `translateY(${row.start}px)` }}
          >
            {cells.slice(row.index * COLUMNS, row.index * COLUMNS + COLUMNS).map(renderCell)}
          </div>
        ))}
      </div>
    );
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="shrink-0 p-3">
        <button
          type="button"
          disabled={importingImages}
          className="flex w-full items-center justify-center gap-2 rounded-lg bg-primary px-3 py-2 text-sm font-medium text-primary-foreground disabled:opacity-60"
          // The store shows, logs and reports a failed import.
          onClick={() => void importImages()}
        >
          {importingImages ? (
            <Loader2 aria-hidden="true" className="size-4 animate-spin" />
          ) : (
            <ImagePlus aria-hidden="true" className="size-4" />
          )}
          {importingImages ? "Importando..." : "Importar Imagens"}
        </button>
        {importError && (
          <p role="alert" className="mt-2 text-xs text-destructive">
            {importError}
          </p>
        )}
      </div>
      <div ref={scrollRef} className="min-h-0 flex-1 overflow-y-auto px-3 pb-3">
        {body}
      </div>
    </div>
  );
}
