import { invokeCommand, listenToCurrentWindow, type UnlistenFn } from '../ipc';

export interface NotchNotification {
  message: string;
  notifType: string;
  durationMs: number;
}

export const NotchService = {
  hasNotch: () => invokeCommand('has_notch'),
  showNotification: (message: string, notifType: string, durationMs: number | null) =>
    invokeCommand('show_notch_notification', { message, notifType, durationMs }),
  setInteractive: (interactive: boolean) => invokeCommand('set_notch_interactive', { interactive }),
  /** Delivered to the window "notch" only. */
  onNotification: (callback: (n: NotchNotification) => void): Promise<UnlistenFn> =>
    listenToCurrentWindow<NotchNotification>('notch:notification', (e) => callback(e.payload)),
};
