// The events of the look shared by every window: one window's theme broadcast
// to the others ("theme-sync") and the background-opacity shortcuts.

import { emit, listen, type UnlistenFn } from '../ipc';

export const THEME_SYNC_EVENT = 'theme-sync';

const onPayload =
  <T>(event: string) =>
  (callback: (payload: T) => void): Promise<UnlistenFn> =>
    listen<T>(event, (e) => callback(e.payload));

export const AppearanceService = {
  broadcastTheme: (payload: unknown) => emit(THEME_SYNC_EVENT, payload),
  onThemeSync: <T>(callback: (payload: T) => void) => onPayload<T>(THEME_SYNC_EVENT)(callback),
  onToggleBackgroundOpacity: onPayload<unknown>('toggle-background-opacity'),
  onAdjustBackgroundOpacity: onPayload<unknown>('adjust-background-opacity'),
};
