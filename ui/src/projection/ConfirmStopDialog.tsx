import { useRef } from "react";
import { TriangleAlert } from "lucide-react";
import { DialogFrame } from "@/frame/widgets/DialogFrame";

export interface ConfirmStopDialogProps {
  isOpen: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmStopDialog({ isOpen, onConfirm, onCancel }: ConfirmStopDialogProps) {
  const keepRef = useRef<HTMLButtonElement>(null);
  return (
    <DialogFrame
      isOpen={isOpen}
      onClose={onCancel}
      tone="warning"
      icon={<TriangleAlert aria-hidden="true" className="size-5" />}
      title="Parar Projeção?"
      description="A projeção atual será interrompida ao trocar de aba."
      initialFocusRef={keepRef}
    >
      <div className="flex gap-3">
        <button
          ref={keepRef}
          type="button"
          onClick={onCancel}
          className="flex-1 rounded-xl bg-secondary px-4 py-2.5 text-sm font-semibold text-secondary-foreground hover:bg-secondary/80"
        >
          Manter Projeção
        </button>
        <button
          type="button"
          onClick={onConfirm}
          className="flex-1 rounded-xl bg-destructive px-4 py-2.5 text-sm font-semibold text-destructive-foreground hover:bg-destructive/90"
        >
          Parar e Trocar
        </button>
      </div>
    </DialogFrame>
  );
}
