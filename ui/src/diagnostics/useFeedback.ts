import { useCallback, useEffect, useRef, useState } from "react";
import { call } from "@/shell";
import { useAppearanceStore } from "@/frame/useAppearanceStore";
import { probeConnectivity } from "./probeConnectivity";

export interface FeedbackState {
  isOpen: boolean;
  isOnline: boolean;
  isSending: boolean;
  error: string | null;
  success: boolean;
  name: string;
  message: string;
  setName: (name: string) => void;
  setMessage: (message: string) => void;
  send: () => Promise<void>;
  open: () => void;
  close: () => void;
}

export const feedbackNameKey = "feedback_user_name";
/** Shown when a send fails without a command's own error text. */
export const feedbackFailedText = "Erro ao enviar feedback";
const successMs = 2000;

/** State of the support dialog; lives in the main window's root so it survives closing. */
export function useFeedback(): FeedbackState {
  const [isOpen, setIsOpen] = useState(false);
  const [isOnline, setIsOnline] = useState(true);
  const [isSending, setIsSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState(false);
  const [name, setName] = useState("");
  const [message, setMessage] = useState("");

  // Only the newest connectivity signal counts: a slow probe answer must not undo a later
  // "offline" event or a later probe.
  const probeTicket = useRef(0);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const sending = useRef(false);

  const probe = useCallback(() => {
    const ticket = ++probeTicket.current;
    // probeConnectivity never rejects; only the newest answer counts.
    void probeConnectivity().then((online) => {
      if (ticket === probeTicket.current) setIsOnline(online);
    });
  }, []);

  // Closing drops the pending close of a success, so it cannot shut a dialog opened again.
  const cancelCloseTimer = useCallback(() => {
    if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  }, []);

  const open = useCallback(() => {
    setName(useAppearanceStore.getState().feedbackUserName);
    setMessage("");
    setError(null);
    setSuccess(false);
    setIsOnline(true);
    setIsOpen(true);
    probe();
  }, [probe]);

  const close = useCallback(() => {
    cancelCloseTimer();
    setIsOpen(false);
    setError(null);
    setSuccess(false);
    setMessage("");
  }, [cancelCloseTimer]);

  useEffect(() => {
    if (!isOpen) return;
    const onOnline = () => probe();
    const onOffline = () => {
      probeTicket.current++;
      setIsOnline(false);
    };
    window.addEventListener("online", onOnline);
    window.addEventListener("offline", onOffline);
    return () => {
      window.removeEventListener("online", onOnline);
      window.removeEventListener("offline", onOffline);
    };
  }, [isOpen, probe]);

  useEffect(() => cancelCloseTimer, [cancelCloseTimer]);

  const send = useCallback(async () => {
    const trimmedName = name.trim();
    const trimmedMessage = message.trim();
    if (trimmedName === "" || trimmedMessage === "" || sending.current) return;
    sending.current = true;
    setIsSending(true);
    setError(null);
    try {
      // Saved directly, not through saveSetting: no action is logged for it.
      await call("save_setting", { key: feedbackNameKey, value: trimmedName });
      // State only: the saving setter would store the name a second time.
      useAppearanceStore.setState({ feedbackUserName: trimmedName });
      await call("send_feedback", { name: trimmedName, message: trimmedMessage });
      setSuccess(true);
      cancelCloseTimer();
      closeTimer.current = setTimeout(() => {
        closeTimer.current = null;
        setIsOpen(false);
        setSuccess(false);
        setMessage("");
      }, successMs);
    } catch (e) {
      setError(typeof e === "string" ? e : feedbackFailedText);
    } finally {
      sending.current = false;
      setIsSending(false);
    }
  }, [name, message, cancelCloseTimer]);

  return {
    isOpen,
    isOnline,
    isSending,
    error,
    success,
    name,
    message,
    setName,
    setMessage,
    send,
    open,
    close,
  };
}
