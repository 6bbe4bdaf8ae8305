import { Component, useState, type ErrorInfo, type ReactNode } from "react";
import { call, processPlugin } from "@/shell";
import { trackError } from "./bridge";
import { appVersion, ErrorSource } from "./vocabulary";

interface ErrorBoundaryState {
  hasError: boolean;
  errorMessage: string;
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (error && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string" && message) return message;
  }
  return String(error);
}

/** Replaces the whole page by the error screen when drawing fails (the boot error included). */
export class ErrorBoundary extends Component<{ children?: ReactNode }, ErrorBoundaryState> {
  state: ErrorBoundaryState = { hasError: false, errorMessage: "" };

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    return { hasError: true, errorMessage: messageOf(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    try {
      trackError(ErrorSource.bootRender, error);
    } catch {
      // Reporting must not stop the error screen.
    }
    const stack = (error instanceof Error && error.stack) || info.componentStack || null;
    const onReportFailure = (e: unknown) => console.error("[ErrorBoundary] Falha ao reportar boot error:", e);
    try {
      call("report_boot_error", {
        phase: "plixo-render",
        message: messageOf(error),
        stack,
      }).catch(onReportFailure);
    } catch (e) {
      onReportFailure(e);
    }
  }

  render(): ReactNode {
    if (this.state.hasError) return <ErrorScreen message={this.state.errorMessage} />;
    return this.props.children;
  }
}

const buttonBase =
  "rounded-lg px-6 py-3 text-[14px] font-semibold focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-white disabled:cursor-default disabled:opacity-70";

function ErrorScreen({ message }: { message: string }) {
  const [isRelaunching, setIsRelaunching] = useState(false);

  const relaunch = () => {
    setIsRelaunching(true);
    processPlugin.restart().catch((e: unknown) => {
      console.error("[ErrorBoundary] relaunch() falhou:", e);
      setIsRelaunching(false);
    });
  };

  const close = () => {
    processPlugin.exit(1).catch((e: unknown) => {
      console.error("[ErrorBoundary] exit() falhou:", e);
    });
  };

  const platform = (typeof navigator !== "undefined" && navigator.platform) || "unknown";

  return (
    <div className="fixed inset-0 z-[99999] flex items-center justify-center overflow-y-auto bg-[#060810] p-8 font-sans text-white">
      <div className="w-full max-w-[520px]">
        <h1 className="text-[24px] font-bold tracking-[-0.5px]">Erro ao iniciar o app</h1>
        <p className="mt-3 text-[14px] font-medium leading-[1.5] text-white/60">
          Tivemos um problema inesperado ao carregar o Cantrela. Tente reiniciar — se persistir, o relatório de erro foi
          salvo e poderá ser enviado na próxima abertura.
        </p>
        <div
          role="region"
          aria-label="Mensagem de erro"
          className="mt-6 max-h-[180px] overflow-y-auto break-words rounded-lg border border-white/[0.08] bg-white/[0.04] p-4 font-mono text-[12px]"
        >
          {message}
        </div>
        <div className="mt-6 flex gap-3">
          <button
            type="button"
            onClick={relaunch}
            disabled={isRelaunching}
            className={`${buttonBase} bg-white text-[#060810]`}
          >
            {isRelaunching ? "Reiniciando..." : "Reiniciar app"}
          </button>
          <button
            type="button"
            onClick={close}
            className={`${buttonBase} border border-white/20 bg-transparent text-white/70`}
          >
            Fechar
          </button>
        </div>
        <p className="mt-8 text-[11px] tracking-[0.5px] text-white/30">
          v{appVersion.version} · {platform}
        </p>
      </div>
    </div>
  );
}
