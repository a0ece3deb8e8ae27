import { invokeCommand, listen, type UnlistenFn } from '../ipc';

export type { UnlistenFn };

export interface UpdateCheck {
  available: boolean;
  version: string | null;
  body: string | null;
}

export const UpdaterService = {
  checkForUpdate: () => invokeCommand<UpdateCheck>('check_for_update'),
  /** Restarts the application once installed; answers only on failure. */
  installUpdate: () => invokeCommand('install_update'),
  onProgress: (handler: (percent: number) => void): Promise<UnlistenFn> =>
    listen<{ percent: number }>('update:progress', (e) => handler(Number(e.payload?.percent ?? 0))),
  onReady: (handler: () => void): Promise<UnlistenFn> => listen('update:ready', () => handler()),
};
