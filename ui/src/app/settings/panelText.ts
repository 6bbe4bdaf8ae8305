// Texts and placements of the settings panel, kept apart from the components so they can be
// read (and tested) as tables.
import type { SyncResult } from "@/library/types";

export const secondsPerDay = 86_400;

/** How long ago the last sync was, from its stored time text. */
export function formatRelativeTime(text: string | null | undefined, now = Date.now()): string {
  const time = text ? Date.parse(text) : NaN;
  if (Number.isNaN(time) || time > now) return "Nunca atualizado";
  const seconds = Math.floor((now - time) / 1000);
  const minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (seconds < 60) return "há poucos segundos";
  if (minutes === 1) return "há 1 minuto";
  if (minutes < 60) return `há ${minutes} minutos`;
  if (hours === 1) return "há 1 hora";
  if (hours < 24) return `há ${hours} horas`;
  if (days === 1) return "há 1 dia";
  return `há ${days} dias`;
}

/** "Esta versão foi gerada há N dias." for a build time in Unix seconds. */
export function buildAgeLine(buildTs: number, nowMs = Date.now()): string {
  const days = Math.max(0, Math.floor((nowMs / 1000 - buildTs) / secondsPerDay));
  return `Esta versão foi gerada há ${days} dias.`;
}

export const syncFailedText = "Não foi possível atualizar os louvores. Tente novamente.";

/** The message after a sync that succeeded. */
export function syncMessage({ added, updated, removed }: SyncResult): string {
  const parts: string[] = [];
  if (added > 0) parts.push(`${added} adicionado(s)`);
  if (updated > 0) parts.push(`${updated} atualizado(s)`);
  if (removed > 0) parts.push(`${removed} removido(s)`);
  return parts.length > 0 ? `Sincronização concluída: ${parts.join(", ")}.` : "Louvores já estão atualizados.";
}

/** The sync's own failure text, when its result carries one. */
export function syncError(result: SyncResult): string | null {
  const error = (result as SyncResult & { error?: unknown }).error;
  return typeof error === "string" && error !== "" ? error : null;
}

/** Downloaded share: the rounded percentage shown and the bar's unrounded ratio. */
export function downloadShare(downloaded: number, total: number): { percent: string; ratio: number } {
  // A download of unknown size reports a total of 0.
  const ratio = total > 0 ? downloaded / total : 0;
  return { percent: `${Math.round(ratio * 100)}%`, ratio };
}

export const clockPositions = [
  { value: "center", label: "Centro" },
  { value: "top", label: "Topo" },
  { value: "bottom", label: "Rodape" },
  { value: "top-left", label: "Topo Esquerda" },
  { value: "top-right", label: "Topo Direita" },
  { value: "bottom-left", label: "Rodape Esquerda" },
  { value: "bottom-right", label: "Rodape Direita" },
];
