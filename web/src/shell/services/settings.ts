import { invokeCommand } from '../ipc';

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

/** A store file that could not be read at start and was moved aside, by names in the data folder. */
export interface SetAsideFile {
  file: string;
  movedTo: string;
}

/** The record as the core read it, with the files it had to move aside, when there were any. */
export interface LoadedNativeSettings extends NativeSettings {
  setAsideFiles?: SetAsideFile[];
}

export const SettingsService = {
  registerShortcut: (kind: string, accelerator: string) =>
    invokeCommand('register_app_shortcut', { shortcutType: kind, accelerator }),
  getSettings: () => invokeCommand<LoadedNativeSettings>('get_settings'),
  saveSettings: (record: NativeSettings) => invokeCommand('save_settings', { settings: record }),
};
