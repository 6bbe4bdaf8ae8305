import { useRef, type ReactNode } from "react";
import { Button, type ButtonVariant } from "./Button";
import { DialogFrame, type DialogFrameProps } from "./DialogFrame";

export interface ConfirmDialogProps extends Pick<
  DialogFrameProps,
  "isOpen" | "title" | "titleId" | "description" | "icon" | "tone" | "wide"
> {
  /** Cancel: the cancel button, the backdrop and Escape. */
  onCancel: () => void;
  onConfirm: () => void;
  cancelLabel: ReactNode;
  confirmLabel: ReactNode;
  cancelIcon?: ReactNode;
  confirmIcon?: ReactNode;
  cancelVariant?: ButtonVariant;
  confirmVariant?: ButtonVariant;
  /** A request is under way: both buttons wait for it. */
  busy?: boolean;
  /** The first focus goes to the cancel button (the safe choice), unless this is false. */
  focusCancel?: boolean;
  /** What is asked, above the two buttons. */
  children?: ReactNode;
}

/** A question with two answers on the common dialog frame: cancel on the left, confirm on the right. */
export function ConfirmDialog({
  onCancel,
  onConfirm,
  cancelLabel,
  confirmLabel,
  cancelIcon,
  confirmIcon,
  cancelVariant = "secondary",
  confirmVariant = "destructive",
  busy = false,
  focusCancel = true,
  children,
  ...frame
}: ConfirmDialogProps) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  return (
    <DialogFrame {...frame} onClose={onCancel} initialFocusRef={focusCancel ? cancelRef : undefined}>
      {children}
      <div className="flex gap-3">
        <Button
          ref={cancelRef}
          variant={cancelVariant}
          icon={cancelIcon}
          disabled={busy}
          onClick={onCancel}
          className="flex-1"
        >
          {cancelLabel}
        </Button>
        <Button variant={confirmVariant} icon={confirmIcon} disabled={busy} onClick={onConfirm} className="flex-1">
          {confirmLabel}
        </Button>
      </div>
    </DialogFrame>
  );
}
