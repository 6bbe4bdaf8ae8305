import { create } from "zustand";
import { call, dialogPlugin } from "@/shell";
import { errorText } from "@/shell/commands";
import { logAction, trackError, trackEvent } from "@/frame/bridge";
import { ErrorSource, LoggedAction, TelemetryEvent } from "@/frame/vocabulary";
import { project, startProjection, stopProjection } from "@/projection/projectionScreen";

import type { ImageInfo } from "@/shell/commands";

export type { ImageInfo };

export interface GalleryState {
  galleryImages: ImageInfo[];
  selectedImage: ImageInfo | null;
  galleryLoading: boolean;
  importingImages: boolean;
  /** The text of the last failed import, shown until the next import starts. */
  importError: string | null;
  loadGalleryImages: () => Promise<void>;
  importImages: () => Promise<void>;
  /** Whether the picture was deleted. */
  deleteImage: (filename: string) => Promise<boolean>;
  setSelectedImage: (image: ImageInfo | null) => void;
  projectImage: (image: ImageInfo, monitor: string) => Promise<void>;
}

export const imageFilter = { name: "Imagens", extensions: ["jpg", "jpeg", "png", "webp"] };

export const useGalleryStore = create<GalleryState>()((set, get) => ({
  galleryImages: [],
  selectedImage: null,
  galleryLoading: false,
  importingImages: false,
  importError: null,

  loadGalleryImages: async () => {
    set({ galleryLoading: true });
    try {
      const galleryImages = await call("list_images");
      set({ galleryImages, galleryLoading: false });
    } catch (error) {
      console.error("Erro ao carregar imagens:", error);
      trackError(ErrorSource.storeLoadGalleryImages, error);
      set({ galleryLoading: false });
    }
  },

  importImages: async () => {
    set({ importError: null });
    try {
      const answer = await dialogPlugin.open({ multiple: true, filters: [imageFilter] });
      if (answer === null) return;
      const paths = Array.isArray(answer) ? answer : [answer];
      set({ importingImages: true });
      const galleryImages = await call("import_images", { paths });
      set({ galleryImages, importingImages: false });
    } catch (error) {
      console.error("Erro ao importar imagens:", error);
      trackError(ErrorSource.storeImportImages, error);
      // The files copied before the failing one are in the gallery: show them, and say why.
      set({ importingImages: false, importError: errorText(error) });
      await get().loadGalleryImages();
    }
  },

  deleteImage: async (filename) => {
    try {
      const galleryImages = await call("delete_image", { filename });
      set((s) => ({
        galleryImages,
        selectedImage: s.selectedImage?.filename === filename ? null : s.selectedImage,
      }));
      return true;
    } catch (error) {
      console.error("Erro ao excluir imagem:", error);
      trackError(ErrorSource.storeDeleteImage, error);
      return false;
    }
  },

  setSelectedImage: (selectedImage) => set({ selectedImage }),

  projectImage: async (image, monitor) => {
    startProjection("gallery", monitor);
    try {
      // A stop while the window was being made leaves nothing to show.
      if (!(await project("gallery", { image: image.path }))) return;
    } catch (error) {
      console.error("Erro ao projetar imagem:", error);
      trackError(ErrorSource.storeProjectImage, error);
      // Nothing the operator asked for is on the screen: the gallery does not claim a projection.
      void stopProjection("gallery");
      return;
    }
    trackEvent(TelemetryEvent.imageProjected, { filename: image.filename });
    logAction(LoggedAction.projectImage, { filename: image.filename });
  },
}));
