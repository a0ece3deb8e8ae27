import { listen, type UnlistenFn } from '../ipc';

/** The Listen session's connection events, which every window hears. */
export const RealtimeService = {
  onConnected: (callback: () => void): Promise<UnlistenFn> =>
    listen('realtime:connected', () => callback()),
  onDisconnected: (callback: () => void): Promise<UnlistenFn> =>
    listen('realtime:disconnected', () => callback()),
};
