import { useRef } from "react";
import { TriangleAlert } from "lucide-react";
import { Button } from "@/frame/widgets/Button";
import { DialogFrame } from "@/frame/widgets/DialogFrame";

export interface DuplicateSongDialogProps {
  isOpen: boolean;
  /** Title of the song that already exists. */
  title: string;
  onClose: () => void;
}

export function DuplicateSongDialog({ isOpen, title, onClose }: DuplicateSongDialogProps) {
  const okRef = useRef<HTMLButtonElement>(null);
  return (
    <DialogFrame
      isOpen={isOpen}
      onClose={onClose}
      tone="warning"
      icon={<TriangleAlert aria-hidden="true" className="size-5" />}
      title="Louvor Duplicado"
      description="Este louvor já existe na lista"
      initialFocusRef={okRef}
    >
      <p className="mb-5 text-sm text-muted-foreground">
        O louvor <strong className="font-semibold text-foreground">"{title}"</strong> já está cadastrado na biblioteca.
      </p>
      <Button ref={okRef} variant="primary" onClick={onClose} className="w-full">
        Entendi
      </Button>
    </DialogFrame>
  );
}
