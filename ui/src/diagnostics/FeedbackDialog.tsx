import { CircleCheck, LoaderCircle, MessageCircle, WifiOff } from "lucide-react";
import { Button } from "@/frame/widgets/Button";
import { DialogFrame } from "@/frame/widgets/DialogFrame";
import type { FeedbackState } from "./useFeedback";

export type FeedbackDialogProps = Omit<FeedbackState, "open">;

const fieldClass =
  "w-full rounded-xl border border-border bg-background px-3 py-2 text-sm text-foreground placeholder:text-muted-foreground focus:border-primary/50 disabled:opacity-50";

/** The support dialog: offline notice, thanks after a send, or the form. */
export function FeedbackDialog({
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
  close,
}: FeedbackDialogProps) {
  const canSend = !isSending && name.trim() !== "" && message.trim() !== "";

  let body;
  if (!isOnline) {
    body = (
      <div className="flex flex-col items-center gap-2 py-2 text-center">
        <WifiOff aria-hidden="true" className="size-8 text-muted-foreground" />
        <p className="text-sm font-semibold">Sem conexão com a internet</p>
        <p className="text-[13px] text-muted-foreground">
          É necessário estar conectado à internet para enviar mensagens de suporte.
        </p>
        <Button onClick={close} className="mt-3 w-full">
          Fechar
        </Button>
      </div>
    );
  } else if (success) {
    body = (
      <div role="status" aria-live="polite" className="flex flex-col items-center gap-2 py-4 text-center">
        <CircleCheck aria-hidden="true" className="size-8 text-primary" />
        <p className="text-sm font-semibold">Feedback enviado com sucesso!</p>
        <p className="text-[13px] text-muted-foreground">Obrigado por nos ajudar a melhorar o Cantrela.</p>
      </div>
    );
  } else {
    body = (
      <div className="flex flex-col gap-4">
        {error && (
          <div
            role="alert"
            className="rounded-xl border border-destructive/30 bg-destructive/10 px-3 py-2 text-[12px] text-destructive"
          >
            {error}. Tente novamente.
          </div>
        )}
        <div className="flex flex-col gap-1.5">
          <label htmlFor="feedback-name" className="text-xs font-medium text-muted-foreground">
            Nome
          </label>
          <input
            id="feedback-name"
            type="text"
            value={name}
            onChange={(e) => setName(e.target.value)}
            placeholder="Seu nome"
            disabled={isSending}
            className={fieldClass}
          />
        </div>
        <div className="flex flex-col gap-1.5">
          <label htmlFor="feedback-message" className="text-xs font-medium text-muted-foreground">
            Feedback ou suporte
          </label>
          <textarea
            id="feedback-message"
            rows={4}
            value={message}
            onChange={(e) => setMessage(e.target.value)}
            placeholder="Descreva seu problema, sugestão ou feedback..."
            disabled={isSending}
            className={`${fieldClass} resize-none`}
          />
        </div>
        <div className="flex gap-3">
          <Button onClick={close} disabled={isSending} className="flex-1">
            Cancelar
          </Button>
          <Button
            variant="primary"
            // A failed send shows in the dialog.
            onClick={() => void send()}
            disabled={!canSend}
            icon={isSending ? <LoaderCircle aria-hidden="true" className="size-4 animate-spin" /> : undefined}
            className="flex-1"
          >
            {isSending ? "Enviando…" : "Enviar"}
          </Button>
        </div>
      </div>
    );
  }

  return (
    <DialogFrame
      isOpen={isOpen}
      onClose={close}
      tone="primary"
      wide
      icon={<MessageCircle aria-hidden="true" className="size-5" />}
      title="Suporte e Feedback"
      titleId="feedback-modal-title"
      description="Envie sua mensagem para nossa equipe"
    >
      {body}
    </DialogFrame>
  );
}
