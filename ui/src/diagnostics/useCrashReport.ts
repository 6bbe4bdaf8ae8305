import { useCallback, useEffect, useRef, useState } from "react";
import { call } from "@/shell";

import type { CrashData } from "@/shell/commands";

export type { ActionEntry, CrashData } from "@/shell/commands";

export interface CrashReportState {
  crashData: CrashData | null;
  isOpen: boolean;
  isSending: boolean;
  error: string | null;
  send: () => Promise<void>;
  dismiss: () => Promise<void>;
}

/** Shown when the send command itself answers with its error text. */
export const sendFailedText = "Erro ao enviar o relatório";

/** Asks once for a pending report and offers it only while the page is online. */
export function useCrashReport(): CrashReportState {
  const [crashData, setCrashData] = useState<CrashData | null>(null);
  const [isOpen, setIsOpen] = useState(false);
  const [isSending, setIsSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The "online" listener and the actions read the report held at the moment they run.
  const held = useRef<CrashData | null>(null);

  const hold = useCallback((report: CrashData | null) => {
    held.current = report;
    setCrashData(report);
  }, []);

  useEffect(() => {
    let alive = true;
    call("check_crash_report").then(
      (report) => {
        if (!alive || !report || typeof report !== "object") return;
        hold(report);
        if (navigator.onLine) setIsOpen(true);
      },
      () => {},
    );
    const onOnline = () => {
      if (held.current) setIsOpen(true);
    };
    window.addEventListener("online", onOnline);
    return () => {
      alive = false;
      window.removeEventListener("online", onOnline);
    };
  }, [hold]);

  const send = useCallback(async () => {
    if (!held.current) return;
    setIsSending(true);
    setError(null);
    try {
      await call("send_crash_report");
      setIsOpen(false);
      hold(null);
    } catch (e) {
      // A command fails with plain text; only a broken bridge throws an Error.
      setError(e instanceof Error ? e.message : sendFailedText);
    } finally {
      setIsSending(false);
    }
  }, [hold]);

  const dismiss = useCallback(async () => {
    if (!held.current) return;
    try {
      await call("dismiss_crash_report");
    } catch {
      // The report is dropped from view even when the file could not be removed.
    }
    setIsOpen(false);
    hold(null);
  }, [hold]);

  return { crashData, isOpen, isSending, error, send, dismiss };
}
