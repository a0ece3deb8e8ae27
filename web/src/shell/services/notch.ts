import { invoke, listenToCurrentWindow, type UnlistenFn } from '../ipc';

export interface NotchNotification {
  message: string;
  notifType: string;
  durationMs: number;
}

export const NotchService = {
  hasNotch: () => invoke<boolean>('has_notch'),
  showNotification: (message: string, notifType: string, durationMs: number | null) =>
    invoke<null>('show_notch_notification', { message, notifType, durationMs }),
  setInteractive: (interactive: boolean) => invoke<null>('set_notch_interactive', { interactive }),
  /** Delivered to the window "notch" only. */
  onNotification: (callback: (n: NotchNotification) => void): Promise<UnlistenFn> =>
    listenToCurrentWindow<NotchNotification>('notch:notification', (e) => callback(e.payload)),
};
