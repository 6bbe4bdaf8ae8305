import { useEffect, useRef, useState } from "react";
import { Images, Trash2 } from "lucide-react";
import { Button } from "@/frame/widgets/Button";
import { ConfirmDialog } from "@/frame/widgets/ConfirmDialog";
import { SelectBox } from "@/frame/widgets/SelectBox";
import { Toast } from "@/frame/widgets/Toast";
import { ProjectionControls } from "@/projection/ProjectionControls";
import {
  isProjecting as projecting,
  projectionOwner,
  stopProjection,
  useProjectionScreen,
} from "@/projection/projectionScreen";
import { useMonitors } from "@/projection/useMonitors";
import { toggleFreeze, useProjectionStore } from "@/projection/useProjectionStore";
import { ImageFromFile } from "./ImageFromFile";
import { useGalleryStore } from "./useGalleryStore";

const toastMs = 2000;

/** "2.5 MB" above 1 MiB, else whole KB ("1024 KB", "0 KB"). */
export function formatImageSize(bytes: number): string {
  if (bytes > 1_048_576) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${Math.round(bytes / 1024)} KB`;
}

/** Stops the projection from the gallery: the state first, then the window. */
const stopGalleryProjection = () => stopProjection("gallery");

/** The gallery's main pane: monitor, projection buttons, the large preview and the deletion. */
export function GalleryViewer() {
  const selectedImage = useGalleryStore((s) => s.selectedImage);
  const isProjecting = useProjectionScreen(projecting);
  const isFrozen = useProjectionStore((s) => s.isFrozen);
  const { monitors, selectedMonitor, setSelectedMonitor } = useMonitors();
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [toastVisible, setToastVisible] = useState(false);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // The toast's timer goes with the pane.
  useEffect(
    () => () => {
      if (toastTimer.current !== null) clearTimeout(toastTimer.current);
    },
    [],
  );

  const options =
    monitors.length > 0
      ? monitors.map((m) => ({ value: m.name, label: m.label }))
      : [{ value: "", label: "Carregando..." }];

  const freeze = () =>
    toggleFreeze(() =>
      selectedImage ? { type: "image", title: selectedImage.filename, imagePath: selectedImage.path } : null,
    );

  const project = () => {
    if (!selectedImage) return;
    // The store logs and reports a failed projection, and ends it.
    void useGalleryStore.getState().projectImage(selectedImage, selectedMonitor);
  };

  const confirmDelete = async () => {
    if (!selectedImage) return;
    if (projectionOwner() !== null) await stopGalleryProjection();
    const store = useGalleryStore.getState();
    const deleted = await store.deleteImage(selectedImage.filename);
    store.setSelectedImage(null);
    setConfirmOpen(false);
    if (!deleted) return;
    if (toastTimer.current !== null) clearTimeout(toastTimer.current);
    setToastVisible(true);
    toastTimer.current = setTimeout(() => {
      toastTimer.current = null;
      setToastVisible(false);
    }, toastMs);
  };

  const locked = isProjecting || isFrozen;

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <header className="flex shrink-0 items-center gap-3 border-b border-border px-4 py-2">
        <div role="group" aria-label="Exibir em" className="flex items-center gap-2">
          <span className="whitespace-nowrap text-xs text-muted-foreground">Exibir em</span>
          <SelectBox
            value={selectedMonitor}
            onChange={setSelectedMonitor}
            options={options}
            aria-label="Exibir em"
            className="w-56"
          />
        </div>
        <div className="ml-auto flex items-center gap-2">
          <ProjectionControls
            part="gallery"
            isProjecting={isProjecting}
            isFrozen={isFrozen}
            canProject={selectedImage !== null}
            onToggleFreeze={freeze}
            // stopProjection logs and reports a failed close.
            onStop={() => void stopGalleryProjection()}
            onProject={project}
          />
        </div>
      </header>

      {selectedImage ? (
        <div className="flex min-h-0 flex-1 flex-col gap-3 p-4">
          <div className="flex min-h-0 flex-1 items-center justify-center">
            <ImageFromFile
              path={selectedImage.path}
              alt={selectedImage.filename}
              className="gallery-preview h-full w-full object-contain"
            />
          </div>
          <div className="flex shrink-0 items-center gap-2 text-sm">
            <span className="gallery-image-info truncate text-muted-foreground">
              {selectedImage.filename} | {formatImageSize(selectedImage.size)}
            </span>
            <Button
              size="sm"
              variant="softDestructive"
              disabled={locked}
              title={locked ? "Pare a projeção antes de excluir" : undefined}
              icon={<Trash2 aria-hidden="true" className="size-4" />}
              className="ml-auto"
              onClick={() => setConfirmOpen(true)}
            >
              Excluir
            </Button>
          </div>
        </div>
      ) : (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 text-center">
          <Images aria-hidden="true" className="size-12 text-muted-foreground" />
          <p className="text-sm font-medium">Selecione uma imagem para visualizar</p>
          <p className="text-xs text-muted-foreground">Escolha uma imagem na galeria ao lado</p>
        </div>
      )}

      <ConfirmDialog
        isOpen={confirmOpen}
        onCancel={() => setConfirmOpen(false)}
        // A failed delete leaves the picture listed; the store logs and reports it.
        onConfirm={() => void confirmDelete()}
        tone="destructive"
        icon={<Trash2 aria-hidden="true" className="size-5" />}
        title="Excluir Imagem"
        description="Esta ação não pode ser desfeita"
        cancelLabel="Cancelar"
        confirmLabel="Excluir"
      >
        <p className="mb-5 text-sm">
          Tem certeza que deseja excluir <strong>{selectedImage?.filename}</strong>? Ela será removida permanentemente
          da galeria.
        </p>
      </ConfirmDialog>
      <Toast isVisible={toastVisible} message="Imagem excluída com sucesso" />
    </div>
  );
}
