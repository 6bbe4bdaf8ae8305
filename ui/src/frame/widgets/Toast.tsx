import { CircleCheck } from "lucide-react";

export interface ToastProps {
  isVisible: boolean;
  message: string;
}

/** Success message at the bottom right; the caller decides how long it stays. It takes no clicks:
 * on a short screen it stands over the editor's buttons. */
export function Toast({ isVisible, message }: ToastProps) {
  return (
    <div
      role="status"
      aria-live="polite"
      aria-atomic="true"
      className="pointer-events-none fixed bottom-6 right-6 z-50"
    >
      {isVisible && (
        <div className="toast-enter flex items-center gap-3 rounded-xl border border-primary/20 bg-popover/95 px-4 py-3 shadow-2xl backdrop-blur-[8px]">
          <CircleCheck aria-hidden="true" className="size-5 shrink-0 text-primary" />
          <span className="text-[13px] font-medium text-foreground">{message}</span>
        </div>
      )}
    </div>
  );
}
