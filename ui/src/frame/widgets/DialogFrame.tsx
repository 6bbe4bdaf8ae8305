import { useId, useRef, type ReactNode, type RefObject } from "react";
import { useFocusTrap } from "./useFocusTrap";

export type DialogTone = "warning" | "destructive" | "primary";

const toneClasses: Record<DialogTone, string> = {
  warning: "bg-warning/10 border-warning/20 text-warning",
  destructive: "bg-destructive/10 border-destructive/20 text-destructive",
  primary: "bg-primary/10 border-primary/20 text-primary",
};

export interface DialogFrameProps {
  isOpen: boolean;
  /** Close or cancel: backdrop click and Escape. */
  onClose: () => void;
  title: ReactNode;
  /** Fixed id of the title element, for dialogs that are found by it; generated otherwise. */
  titleId?: string;
  description: ReactNode;
  icon: ReactNode;
  tone: DialogTone;
  /** 28 rem instead of 24 rem (crash-report and support dialogs). */
  wide?: boolean;
  initialFocusRef?: RefObject<HTMLElement | null>;
  closeOnEscape?: boolean;
  children?: ReactNode;
}

/** The common frame of every modal dialog; drawn only while open. */
export function DialogFrame({
  isOpen,
  onClose,
  title,
  titleId: fixedTitleId,
  description,
  icon,
  tone,
  wide = false,
  initialFocusRef,
  closeOnEscape = true,
  children,
}: DialogFrameProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const generatedTitleId = useId();
  const titleId = fixedTitleId ?? generatedTitleId;
  useFocusTrap(dialogRef, onClose, { initialFocusRef, closeOnEscape });

  if (!isOpen) return null;
  return (
    <div
      role="presentation"
      className="modal-backdrop fixed inset-0 z-50 flex items-center justify-center"
      onClick={onClose}
    >
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={`modal-content mx-4 w-full ${wide ? "max-w-[28rem]" : "max-w-[24rem]"} rounded-2xl border border-border bg-card p-6 text-foreground shadow-2xl outline-none`}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="mb-4 flex items-center gap-3">
          <div className={`flex size-10 shrink-0 items-center justify-center rounded-xl border ${toneClasses[tone]}`}>
            {icon}
          </div>
          <div className="min-w-0">
            <h2 id={titleId} className="text-[15px] font-bold leading-tight">
              {title}
            </h2>
            <p className="truncate text-[11px] text-muted-foreground">{description}</p>
          </div>
        </div>
        {children}
      </div>
    </div>
  );
}
