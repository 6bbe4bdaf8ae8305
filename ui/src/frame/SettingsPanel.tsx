export interface SettingsPanelProps {
  showSuccess: (message: string, durationMs?: number) => void;
  /** Build time in Unix seconds, when known. */
  buildTs: number | null | undefined;
}

// Only the heading until the settings panel lands.
export function SettingsPanel(_props: SettingsPanelProps) {
  return (
    <div className="flex-1 overflow-y-auto p-8">
      <h1 className="text-2xl font-bold tracking-tight">Painel de Configurações</h1>
    </div>
  );
}
