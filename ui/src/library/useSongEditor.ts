import { useCallback, useEffect, useRef, useState } from "react";

export interface SongEditorState {
  showDuplicateModal: boolean;
  setShowDuplicateModal: (open: boolean) => void;
  duplicateTitle: string;
  showSuccessToast: boolean;
  successMessage: string;
  showSuccess: (message: string, durationMs?: number) => void;
}

// Stand-in until the song editor lands: only the success toast, which other panels borrow.
export function useSongEditor(): SongEditorState {
  const [showDuplicateModal, setShowDuplicateModal] = useState(false);
  const [showSuccessToast, setShowSuccessToast] = useState(false);
  const [successMessage, setSuccessMessage] = useState("");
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

  return {
    showDuplicateModal,
    setShowDuplicateModal,
    duplicateTitle: "",
    showSuccessToast,
    successMessage,
    showSuccess,
  };
}
