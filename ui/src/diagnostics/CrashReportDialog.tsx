import { LoaderCircle, Send, TriangleAlert, X } from "lucide-react";
import { ConfirmDialog } from "@/frame/widgets/ConfirmDialog";
import type { CrashData } from "./useCrashReport";

export interface CrashReportDialogProps {
  crashData: CrashData | null;
  isOpen: boolean;
  isSending: boolean;
  error: string | null;
  onSend: () => void;
  onDismiss: () => void;
}

/** Local date and time for the pt-BR locale; the raw text when it is not a readable time. */
export function formatReportTime(text: string): string {
  try {
    const date = new Date(text);
    // An unreadable time would otherwise show as "Invalid Date".
    if (Number.isNaN(date.getTime())) return text;
    return date.toLocaleString("pt-BR");
  } catch {
    return text;
  }
}

function hasDetails(details: string): boolean {
  return details !== "" && details !== "{}";
}

export function CrashReportDialog({ crashData, isOpen, isSending, error, onSend, onDismiss }: CrashReportDialogProps) {
  const report = isOpen ? crashData : null;
  return (
    <ConfirmDialog
      isOpen={report !== null}
      onCancel={onDismiss}
      onConfirm={onSend}
      tone="destructive"
      wide
      icon={<TriangleAlert aria-hidden="true" className="size-5" />}
      title="Fechamento inesperado detectado"
      titleId="crash-report-title"
      description={report ? formatReportTime(report.timestamp) : ""}
      cancelLabel="Descartar"
      cancelIcon={<X aria-hidden="true" className="size-4" />}
      cancelVariant="outline"
      confirmLabel={isSending ? "Enviando…" : "Enviar relatório"}
      confirmIcon={
        isSending ? (
          <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
        ) : (
          <Send aria-hidden="true" className="size-4" />
        )
      }
      confirmVariant="primary"
      busy={isSending}
      focusCancel={false}
    >
      {report && (
        <>
          <p className="mb-4 text-[13px] text-muted-foreground">
            A última execução do Cantrela foi encerrada de forma inesperada. Deseja enviar um relatório para nos ajudar
            a corrigir o problema?
          </p>
          {error && (
            <div
              role="alert"
              className="mb-4 rounded-xl border border-destructive/30 bg-destructive/10 px-3 py-2 text-[12px] text-destructive"
            >
              {error}. Tente novamente.
            </div>
          )}
          <details className="mb-5 rounded-xl border border-border bg-muted/30 text-[11px]">
            {/* An explicit tab stop keeps the summary inside the dialog's keyboard cycle. */}
            <summary
              tabIndex={0}
              className="cursor-pointer select-none px-3 py-2 font-medium text-muted-foreground hover:text-foreground"
            >
              Ver dados que serão enviados
            </summary>
            <div className="max-h-40 space-y-1 overflow-y-auto border-t border-border px-3 py-2 leading-relaxed">
              <p>
                <span className="font-medium">ID: </span>
                <span className="font-mono">{report.report_id}</span>
              </p>
              <p className="break-words">
                <span className="font-medium">Erro: </span>
                {report.error_message}
              </p>
              {report.error_details !== "" && (
                <p className="whitespace-pre-wrap break-words">
                  <span className="font-medium">Detalhes:</span> {report.error_details}
                </p>
              )}
              {report.os_info !== "" && (
                <p>
                  <span className="font-medium">SO: </span>
                  {report.os_info}
                </p>
              )}
              {report.action_log.length > 0 && (
                <div>
                  <p className="font-medium">Últimas ações:</p>
                  <ul>
                    {report.action_log.map((entry, index) => (
                      <li key={index} className="flex min-w-0 gap-2">
                        <span className="shrink-0 text-muted-foreground">{formatReportTime(entry.timestamp)}</span>
                        <span className="shrink-0 font-medium">{entry.action}</span>
                        {hasDetails(entry.details) && <span className="min-w-0 truncate">{entry.details}</span>}
                      </li>
                    ))}
                  </ul>
                </div>
              )}
            </div>
          </details>
        </>
      )}
    </ConfirmDialog>
  );
}
