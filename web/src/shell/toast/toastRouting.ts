import type { NotchNotificationMode } from '../../stores/settingsStore';

export interface ToastRoute {
  notch: boolean;
  inWindow: boolean;
}

/** Where one toast goes: the notch panel, this window, both or nowhere. */
export function routeToast(
  enableNotifications: boolean,
  hasNotch: boolean,
  mode: NotchNotificationMode,
): ToastRoute {
  if (!enableNotifications) return { notch: false, inWindow: false };
  return {
    notch: hasNotch && mode !== 'inApp',
    inWindow: !hasNotch || mode !== 'notch',
  };
}
