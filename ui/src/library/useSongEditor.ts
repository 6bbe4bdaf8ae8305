import { useCallback, useEffect, useRef, useState } from "react";
import { trackEvent } from "@/frame/bridge";
import { TelemetryEvent } from "@/frame/vocabulary";
import { allCategories, type Song } from "./types";
import { useSongsStore } from "./useSongsStore";
import { editableCollections, formatSongTitle, normalizeLyrics, parseSongTitle } from "./songEditorHelpers";

export interface SongEditorState {
  editorTitle: string;
  editorNumber: number | null;
  editorContent: string;
  editorCollection: string;
  editingSongId: number | null;
  editingSongTitle: string | null;
  editingThemeName: string | null;
  searchEditQuery: string;
  selectedEditCategory: string;
  showDuplicateModal: boolean;
  duplicateTitle: string;
  showSuccessToast: boolean;
  successMessage: string;
  /** Text of the last save's failure (other than a duplicate), until the next save. */
  saveError: string;
  setEditorTitle: (value: string) => void;
  setEditorContent: (value: string) => void;
  setEditorCollection: (value: string) => void;
  setEditingSongId: (value: number | null) => void;
  setEditingSongTitle: (value: string | null) => void;
  setSearchEditQuery: (value: string) => void;
  setSelectedEditCategory: (value: string) => void;
  setShowDuplicateModal: (open: boolean) => void;
  resetForm: () => void;
  handleSave: () => Promise<void>;
  selectSongForEditing: (song: Song) => void;
  showSuccess: (message: string, durationMs?: number) => void;
}

const defaultCollection = editableCollections[0];

/** The editor form and its saving; owned by the main window's root so it outlives the tab. */
export function useSongEditor(): SongEditorState {
  const [editorTitle, setEditorTitle] = useState("");
  const [editorNumber, setEditorNumber] = useState<number | null>(null);
  const [editorContent, setEditorContent] = useState("");
  const [editorCollection, setEditorCollection] = useState<string>(defaultCollection);
  const [editingSongId, setEditingSongId] = useState<number | null>(null);
  const [editingSongTitle, setEditingSongTitle] = useState<string | null>(null);
  const [editingThemeName, setEditingThemeName] = useState<string | null>(null);
  const [searchEditQuery, setSearchEditQuery] = useState("");
  const [selectedEditCategory, setSelectedEditCategory] = useState<string>(allCategories);
  const [showDuplicateModal, setShowDuplicateModal] = useState(false);
  const [duplicateTitle, setDuplicateTitle] = useState("");
  const [showSuccessToast, setShowSuccessToast] = useState(false);
  const [successMessage, setSuccessMessage] = useState("");
  const [saveError, setSaveError] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const showSuccess = useCallback((message: string, durationMs = 3000) => {
    // A new message restarts the time.
    if (timer.current) clearTimeout(timer.current);
    setSuccessMessage(message);
    setShowSuccessToast(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setShowSuccessToast(false);
    }, durationMs);
  }, []);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const resetForm = useCallback(() => {
    setEditingSongId(null);
    setEditingSongTitle(null);
    setEditingThemeName(null);
    setEditorNumber(null);
    setEditorTitle("");
    setEditorContent("");
    setEditorCollection(defaultCollection);
  }, []);

  const selectSongForEditing = useCallback((song: Song) => {
    setEditingSongId(song.id ?? null);
    setEditingSongTitle(song.title);
    setEditorTitle(formatSongTitle(song.number, song.title));
    setEditorNumber(song.number ?? null);
    setEditorContent(song.content);
    setEditorCollection(song.collection);
    setEditingThemeName(song.themeName && song.themeName !== "-" ? song.themeName : null);
  }, []);

  const handleSave = async () => {
    if (editorTitle.trim() === "" || editorContent.trim() === "") return;
    setSaveError("");
    const parsed = parseSongTitle(editorTitle);
    const number = parsed.number ?? editorNumber;
    const title = parsed.title.toUpperCase();
    const lyrics = normalizeLyrics(editorContent).toUpperCase();
    const store = useSongsStore.getState();
    const details = { title, collection: editorCollection };

    if (editingSongId != null) {
      const result = await store.updateSong(
        editingSongId,
        { title, content: lyrics, collection: editorCollection },
        number,
      );
      if (result.duplicate) {
        setDuplicateTitle(title);
        setShowDuplicateModal(true);
      } else if (result.success) {
        setEditingSongTitle(title);
        showSuccess(`"${title}" atualizado com sucesso!`);
        trackEvent(TelemetryEvent.songEdited, details);
      } else {
        setSaveError(result.error ?? "");
      }
      return;
    }

    const result = await store.addSongToCollection(title, lyrics, editorCollection, number);
    if (result.duplicate) {
      setDuplicateTitle(result.existingTitle ?? title);
      setShowDuplicateModal(true);
    } else if (result.success) {
      setEditorTitle("");
      setEditorContent("");
      setEditorNumber(null);
      showSuccess(`"${title}" adicionado com sucesso!`);
      trackEvent(TelemetryEvent.songCreated, details);
    } else {
      setSaveError(result.error ?? "");
    }
  };

  return {
    editorTitle,
    editorNumber,
    editorContent,
    editorCollection,
    editingSongId,
    editingSongTitle,
    editingThemeName,
    searchEditQuery,
    selectedEditCategory,
    showDuplicateModal,
    duplicateTitle,
    showSuccessToast,
    successMessage,
    saveError,
    setEditorTitle,
    setEditorContent,
    setEditorCollection,
    setEditingSongId,
    setEditingSongTitle,
    setSearchEditQuery,
    setSelectedEditCategory,
    setShowDuplicateModal,
    resetForm,
    handleSave,
    selectSongForEditing,
    showSuccess,
  };
}
