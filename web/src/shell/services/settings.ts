import { invoke } from '../ipc';

/** The ten accelerators of the native record, by their native member names. */
export interface NativeShortcuts {
  listen: string;
  answer: string;
  panel: string;
  notes: string;
  context: string;
  opacity: string;
  opacityUp: string;
  opacityDown: string;
  cursorPrivate: string;
  hide: string;
}

/** The part of the settings that the core keeps for the next start. */
export interface NativeSettings {
  audioSource: string;
  qualityMode: string;
  alwaysOnTop: boolean;
  autoDeleteDays: number;
  enableNotifications: boolean;
  hasSeenTutorial: boolean;
  shortcuts: NativeShortcuts;
}

export const SettingsService = {
  registerShortcut: (kind: string, accelerator: string) =>
    invoke<null>('register_app_shortcut', { shortcutType: kind, accelerator }),
  getSettings: () => invoke<NativeSettings>('get_settings'),
  saveSettings: (record: NativeSettings) => invoke<null>('save_settings', { settings: record }),
};
