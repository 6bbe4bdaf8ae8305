export interface UpdaterOptions {
  /** Receives a success text ("Versão atualizada!" once the checks land). */
  showSuccess?: (message: string) => void;
}

export interface Updater {
  checkForUpdate: () => Promise<void>;
  downloadAndInstall: () => Promise<void>;
}

// Stand-in until the update checks land: checks nothing and shows nothing.
export function useUpdater(_options: UpdaterOptions = {}): Updater {
  return { checkForUpdate: noop, downloadAndInstall: noop };
}

async function noop(): Promise<void> {}
