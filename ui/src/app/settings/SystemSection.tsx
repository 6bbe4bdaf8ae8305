import { useEffect, useState } from "react";
import { LoaderCircle, Music, RefreshCw, WifiOff } from "lucide-react";
import { Button } from "@/frame/widgets/Button";
import type { AutoSync } from "@/library/useAutoSync";
import { useAudioStore } from "@/library/useAudioStore";
import { useSyncStore } from "@/library/useSyncStore";
import type { SyncResult } from "@/library/types";
import { useUpdateStore } from "@/diagnostics/useUpdateStore";
import { buildAgeLine, downloadShare, formatRelativeTime, syncError, syncFailedText, syncMessage } from "./panelText";

interface SystemProps {
  autoSync: AutoSync;
  checkForUpdate: () => Promise<void>;
  showSuccess: (message: string, durationMs?: number) => void;
  buildTs: number | null | undefined;
}

function Switch({
  label,
  help,
  checked,
  onChange,
}: {
  label: string;
  help: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <p className="text-sm font-semibold">{label}</p>
        <p className="text-xs text-muted-foreground">{help}</p>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        onClick={() => onChange(!checked)}
        className={`relative h-6 w-11 shrink-0 rounded-full ${checked ? "bg-primary" : "bg-muted"}`}
      >
        <span
          className={`absolute top-1 size-4 rounded-full bg-white transition-[left] ${checked ? "left-6" : "left-1"}`}
        />
      </button>
    </div>
  );
}

function Card({
  title,
  subtitle,
  icon,
  children,
}: {
  title: string;
  subtitle: string;
  icon?: React.ReactNode;
  children: React.ReactNode;
}) {
  return (
    <section aria-label={title} className="flex flex-col gap-4 rounded-2xl border border-border bg-card p-6">
      <div className="flex items-center gap-3">
        {icon}
        <div>
          <h2 className="text-base font-bold">{title}</h2>
          <p className="text-xs text-muted-foreground">{subtitle}</p>
        </div>
      </div>
      {children}
    </section>
  );
}

/** A circular arrow, or a spinning loader while `busy`. */
function RefreshButton({
  busy,
  disabled,
  onClick,
  children,
}: {
  busy: boolean;
  disabled: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <Button
      variant="primary"
      onClick={onClick}
      disabled={disabled}
      icon={
        busy ? (
          <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
        ) : (
          <RefreshCw aria-hidden="true" className="size-4" />
        )
      }
      className="w-full"
    >
      {children}
    </Button>
  );
}

const musicIcon = <Music aria-hidden="true" className="size-5 text-primary" />;

/** The end-of-audio rule, the catalogue sync and the update check. */
export function SystemSection({ autoSync, checkForUpdate, showSuccess, buildTs }: SystemProps) {
  const endOnAudio = useAudioStore((s) => s.endProjectionOnAudioEnd);
  const setEndOnAudio = useAudioStore((s) => s.setEndProjectionOnAudioEnd);
  const autoSyncEnabled = useSyncStore((s) => s.autoSyncEnabled);
  const setAutoSyncEnabled = useSyncStore((s) => s.setAutoSyncEnabled);
  const updateStatus = useUpdateStore((s) => s.updateStatus);
  const updateVersion = useUpdateStore((s) => s.updateVersion);
  const updateProgress = useUpdateStore((s) => s.updateProgress);
  const [syncFailed, setSyncFailed] = useState(false);

  const { syncNow, isSyncing, lastSyncAt, isOnline } = autoSync;

  // The last-sync line follows the clock while there is a last sync.
  const [, setMinuteTick] = useState(0);
  useEffect(() => {
    if (!lastSyncAt) return;
    const timer = setInterval(() => setMinuteTick((n) => n + 1), 60_000);
    return () => clearInterval(timer);
  }, [lastSyncAt]);

  const sync = async () => {
    setSyncFailed(false);
    let result: SyncResult;
    try {
      result = await syncNow();
    } catch {
      setSyncFailed(true);
      return;
    }
    // A failed sync is never shown as one that found nothing new.
    if (syncError(result) !== null) {
      setSyncFailed(true);
      return;
    }
    showSuccess(syncMessage(result), 4000);
  };

  const share = updateProgress ? downloadShare(updateProgress.downloaded, updateProgress.total) : null;
  const checking = updateStatus === "checking";

  return (
    <div className="mx-auto flex w-full max-w-[42rem] flex-col gap-6">
      <Card title="Reprodução de Áudio" subtitle="Configurações da reprodução de áudio integrada." icon={musicIcon}>
        <Switch
          label="Encerrar projeção ao fim do áudio"
          help="Fecha automaticamente a projeção quando o áudio do louvor terminar"
          checked={endOnAudio}
          onChange={setEndOnAudio}
        />
      </Card>

      <Card title="Atualização de Louvores" subtitle="Sincronize os louvores com a base do Cantrela." icon={musicIcon}>
        <Switch
          label="Permitir atualizações automáticas"
          help="Sincroniza ao abrir o app e ao reconectar."
          checked={autoSyncEnabled}
          onChange={setAutoSyncEnabled}
        />
        <hr className="border-border" />
        {!isOnline && (
          <p className="flex items-center gap-2 text-xs text-muted-foreground">
            <WifiOff aria-hidden="true" className="size-4" />
            Enquanto offline não é possível atualizar os louvores.
          </p>
        )}
        <RefreshButton
          busy={isSyncing}
          disabled={isSyncing || !isOnline}
          // A failed sync shows below the button.
          onClick={() => void sync()}
        >
          Atualizar agora
        </RefreshButton>
        {syncFailed && (
          <p role="alert" className="text-center text-xs font-semibold text-destructive">
            {syncFailedText}
          </p>
        )}
        <p data-testid="last-sync" className="text-center text-[11px] text-muted-foreground">
          {formatRelativeTime(lastSyncAt)}
        </p>
      </Card>

      <Card title="Atualizações do Cantrela.app" subtitle="Mantenha seu sistema na versão mais recente.">
        {buildTs !== null && buildTs !== undefined && (
          <p data-testid="build-age" className="text-xs text-muted-foreground">
            {buildAgeLine(buildTs)}
          </p>
        )}
        {updateStatus === "available" && (
          <p className="rounded-xl bg-primary/10 p-3 text-sm font-semibold text-primary">
            {`Nova versão ${updateVersion ? `${updateVersion} ` : ""}disponível`}
          </p>
        )}
        {updateStatus === "opening" && (
          <p className="rounded-xl bg-primary/10 p-3 text-sm font-semibold text-primary">
            Arraste o app para a pasta Aplicativos. Fechando em breve...
          </p>
        )}
        {share ? (
          <div className="flex flex-col gap-2">
            <div className="flex justify-between text-xs">
              <span>Progresso do Download</span>
              <span>{share.percent}</span>
            </div>
            <div className="h-2 overflow-hidden rounded-full bg-muted">
              <div className="h-full bg-primary" style={{ width: `${share.ratio * 100}%` }} />
            </div>
          </div>
        ) : (
          <p className="text-xs text-muted-foreground">
            Clique no botão abaixo para verificar se existem novas funcionalidades ou correções de estabilidade
            disponíveis.
          </p>
        )}
        <RefreshButton
          busy={checking}
          disabled={checking || share !== null || updateStatus === "opening"}
          // The check shows and reports its own failure.
          onClick={() => void checkForUpdate()}
        >
          Verificar Agora
        </RefreshButton>
      </Card>
    </div>
  );
}
