export interface CrashReportDialogProps {
  crashData: unknown;
  isOpen: boolean;
  isSending: boolean;
  error: string | null;
  onSend: () => void;
  onDismiss: () => void;
}

// Stand-in until crash reports land.
export function CrashReportDialog(_props: CrashReportDialogProps) {
  return null;
}
