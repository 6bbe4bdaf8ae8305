import { Download, ExternalLink, FolderOpen, LoaderCircle, RefreshCw, TriangleAlert, X } from "lucide-react";
import { Button } from "@/frame/widgets/Button";
import type { MouseEvent, ReactNode } from "react";
import { openerPlugin, shellConfig } from "@/shell";
import { useUpdater } from "./useUpdater";
import { useUpdateStore, type UpdateProgress } from "./useUpdateStore";

/** Percent of a download, halves upward; 0 while the total is unknown. */
export function downloadPercent(progress: UpdateProgress | null): number {
  if (!progress || progress.total <= 0) return 0;
  return Math.round((progress.downloaded / progress.total) * 100);
}

const MANUAL_PATH = "/projecao-app";

function DismissButton({ onClick }: { onClick: () => void }) {
  return (
    <button
      type="button"
      aria-label="Dispensar"
      onClick={onClick}
      className="rounded-md p-1 text-muted-foreground hover:bg-primary/10 hover:text-foreground"
    >
      <X aria-hidden="true" className="size-4" />
    </button>
  );
}

function ActionButton({ onClick, icon, children }: { onClick: () => void; icon: ReactNode; children: ReactNode }) {
  return (
    <Button size="xs" variant="primary" onClick={onClick} icon={icon}>
      {children}
    </Button>
  );
}

/** The strip above the tabs that offers, follows and reports an update. */
export function UpdateBanner() {
  const status = useUpdateStore((s) => s.updateStatus);
  const version = useUpdateStore((s) => s.updateVersion);
  const progress = useUpdateStore((s) => s.updateProgress);
  const error = useUpdateStore((s) => s.updateError);
  const setStatus = useUpdateStore((s) => s.setUpdateStatus);
  const { downloadAndInstall } = useUpdater();

  if (
    status !== "available" &&
    status !== "downloading" &&
    status !== "installing" &&
    status !== "opening" &&
    status !== "error"
  ) {
    return null;
  }

  const percent = downloadPercent(progress);
  const isError = status === "error";
  const dismiss = () => setStatus("idle");
  // The install shows and reports its own failure.
  const install = () => void downloadAndInstall();
  const openManual = (e: MouseEvent<HTMLAnchorElement>) => {
    // The page never follows the link itself; the browser opens it.
    e.preventDefault();
    openerPlugin.openUrl(shellConfig().siteUrl + MANUAL_PATH).catch(() => {});
  };

  let content: ReactNode;
  if (status === "available") {
    content = (
      <>
        <RefreshCw aria-hidden="true" className="size-4 shrink-0 text-primary" />
        <span className="flex-1 text-[13px] font-medium">Nova versão{version ? ` ${version}` : ""} disponível</span>
        <ActionButton onClick={install} icon={<Download aria-hidden="true" className="size-3.5" />}>
          Atualizar agora
        </ActionButton>
        <DismissButton onClick={dismiss} />
      </>
    );
  } else if (status === "downloading") {
    content = (
      <div className="flex flex-1 flex-col gap-1.5">
        <div className="flex items-center gap-3">
          <Download aria-hidden="true" className="size-4 shrink-0 animate-pulse text-primary" />
          <span className="flex-1 text-[13px] font-medium">Baixando atualização...</span>
          <span className="text-[12px] tabular-nums text-muted-foreground">{percent}%</span>
        </div>
        <div
          role="progressbar"
          aria-label="Progresso do download"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
          className="h-1.5 w-full overflow-hidden rounded-full bg-primary/15"
        >
          <div className="h-full rounded-full bg-primary transition-[width]" style={{ width: `${percent}%` }} />
        </div>
      </div>
    );
  } else if (status === "installing") {
    content = (
      <>
        <LoaderCircle aria-hidden="true" className="size-4 shrink-0 animate-spin text-primary" />
        <span className="flex-1 text-[13px] font-medium">Instalando atualização...</span>
      </>
    );
  } else if (status === "opening") {
    content = (
      <>
        <FolderOpen aria-hidden="true" className="size-4 shrink-0 text-primary" />
        <span className="flex-1 text-[13px] font-medium">
          Arraste o app para a pasta Aplicativos. Fechando em breve...
        </span>
      </>
    );
  } else {
    content = (
      <>
        <TriangleAlert aria-hidden="true" className="size-4 shrink-0 text-destructive" />
        <div className="flex flex-1 flex-col">
          <span className="text-[13px] font-medium">{error ?? "Erro ao atualizar"}</span>
          <span className="text-[12px] text-muted-foreground">
            Você também pode{" "}
            <a
              href={shellConfig().siteUrl + MANUAL_PATH}
              onClick={openManual}
              aria-label="Atualizar manualmente (abre no navegador)"
              className="inline-flex items-center gap-0.5 text-primary underline"
            >
              atualizar manualmente
              <ExternalLink aria-hidden="true" className="size-3" />
            </a>
          </span>
        </div>
        <ActionButton onClick={install} icon={<RefreshCw aria-hidden="true" className="size-3.5" />}>
          Tentar novamente
        </ActionButton>
        <DismissButton onClick={dismiss} />
      </>
    );
  }

  return (
    <div
      role={isError ? "alert" : "status"}
      aria-live={isError ? "assertive" : "polite"}
      className="update-banner flex w-full items-center gap-3 border-b border-primary/20 bg-primary/10 px-4 py-2"
    >
      {content}
    </div>
  );
}
