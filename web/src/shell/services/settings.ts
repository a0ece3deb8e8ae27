import { invoke } from '../ipc';

export const SettingsService = {
  registerShortcut: (kind: string, accelerator: string) =>
    invoke<null>('register_app_shortcut', { shortcutType: kind, accelerator }),
  getSettings: <T = unknown>() => invoke<T>('get_settings'),
  saveSettings: (record: unknown) => invoke<null>('save_settings', { settings: record }),
};
