export interface CrashReportState {
  crashData: unknown;
  isOpen: boolean;
  isSending: boolean;
  error: string | null;
  send: () => Promise<void>;
  dismiss: () => Promise<void>;
}

// Stand-in until crash reports land: never finds a pending report.
export function useCrashReport(): CrashReportState {
  return {
    crashData: null,
    isOpen: false,
    isSending: false,
    error: null,
    send: async () => {},
    dismiss: async () => {},
  };
}
