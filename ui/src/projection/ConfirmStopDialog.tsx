import { TriangleAlert } from "lucide-react";
import { ConfirmDialog } from "@/frame/widgets/ConfirmDialog";

export interface ConfirmStopDialogProps {
  isOpen: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmStopDialog({ isOpen, onConfirm, onCancel }: ConfirmStopDialogProps) {
  return (
    <ConfirmDialog
      isOpen={isOpen}
      onCancel={onCancel}
      onConfirm={onConfirm}
      tone="warning"
      icon={<TriangleAlert aria-hidden="true" className="size-5" />}
      title="Parar Projeção?"
      description="A projeção atual será interrompida ao trocar de aba."
      cancelLabel="Manter Projeção"
      confirmLabel="Parar e Trocar"
    />
  );
}
