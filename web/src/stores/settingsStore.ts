// The window's copy of the user's settings, persisted in the local storage that
// every window shares. The native saves and the shortcut registration belong to
// the settings feature; this holds the fields, their persistence and the
// cross-window messages that the shell itself relies on.

import { create } from 'zustand';
import { log } from '../shell/frontendLog';
import { normalizeLanguage, type LanguageCode } from '../i18n/i18n';

export const SETTINGS_STORAGE_KEY = 'vorn-app-settings';
export const SETTINGS_CHANNEL = 'vorn-settings-sync';

export type NotchNotificationMode = 'notch' | 'inApp' | 'both';
export type ModelChoice = 'gpt' | 'claude-fast' | 'claude-advanced';

export interface SettingsFields {
  audioSource: string;
  autoAnswer: boolean;
  alwaysOnTop: boolean;
  enableNotifications: boolean;
  qualityMode: string;
  listenSpeedMode: string;
  appLanguage: LanguageCode;
  selectedScenario: string | null;
  showAdvanced: boolean;
  shortcutListen: string;
  shortcutAnswer: string;
  shortcutPanel: string;
  shortcutNotes: string;
  shortcutContext: string;
  shortcutOpacity: string;
  shortcutOpacityUp: string;
  shortcutOpacityDown: string;
  shortcutCursorPrivate: string;
  shortcutHide: string;
  detailLevel: string;
  defaultTone: string;
  contextMemory: number;
  privacyMode: string;
  autoDeleteDays: number;
  voiceSensitivity: string;
  stopDelay: number;
  audioQuality: string;
  interfaceOpacity: number;
  hasSeenTutorial: boolean;
  selectedModels: Record<string, string>;
  askModelChoice: ModelChoice;
  visionModelChoice: ModelChoice;
  notchNotificationMode: NotchNotificationMode;
}

export const SHORTCUT_FIELDS = [
  'shortcutListen',
  'shortcutAnswer',
  'shortcutPanel',
  'shortcutNotes',
  'shortcutContext',
  'shortcutOpacity',
  'shortcutOpacityUp',
  'shortcutOpacityDown',
  'shortcutCursorPrivate',
  'shortcutHide',
] as const satisfies ReadonlyArray<keyof SettingsFields>;

export type ShortcutField = (typeof SHORTCUT_FIELDS)[number];

function isMacPlatform(): boolean {
  return typeof navigator !== 'undefined' && navigator.platform.toUpperCase().includes('MAC');
}

export function defaultSettings(): SettingsFields {
  return {
    audioSource: 'mic',
    autoAnswer: true,
    alwaysOnTop: true,
    enableNotifications: true,
    qualityMode: 'balanced',
    listenSpeedMode: 'fast',
    appLanguage: 'en',
    selectedScenario: null,
    showAdvanced: false,
    shortcutListen: 'CommandOrControl+Shift+L',
    shortcutAnswer: 'CommandOrControl+Shift+I',
    shortcutPanel: 'CommandOrControl+Shift+P',
    shortcutNotes: 'CommandOrControl+Shift+N',
    shortcutContext: 'CommandOrControl+Shift+V',
    shortcutOpacity: 'CommandOrControl+Shift+O',
    shortcutOpacityUp: 'CommandOrControl+Shift+Up',
    shortcutOpacityDown: 'CommandOrControl+Shift+Down',
    shortcutCursorPrivate: isMacPlatform() ? 'CommandOrControl+Shift+K' : '',
    shortcutHide: 'CommandOrControl+Shift+H',
    detailLevel: 'medium',
    defaultTone: 'professional',
    contextMemory: 5,
    privacyMode: 'normal',
    autoDeleteDays: 0,
    voiceSensitivity: 'medium',
    stopDelay: 2000,
    audioQuality: 'standard',
    interfaceOpacity: 0.9,
    hasSeenTutorial: false,
    selectedModels: {},
    askModelChoice: 'gpt',
    visionModelChoice: 'gpt',
    notchNotificationMode: 'notch',
  };
}

const MODEL_CHOICES = new Set<string>(['gpt', 'claude-fast', 'claude-advanced']);

export type SyncMessage =
  | { type: 'language-change'; language: string }
  | { type: 'shortcuts-change'; shortcuts: Partial<Record<ShortcutField, string>> }
  | { type: 'listen-speed-mode-change'; listenSpeedMode: string };

function post(message: SyncMessage): void {
  try {
    const channel = new BroadcastChannel(SETTINGS_CHANNEL);
    channel.postMessage(message);
    channel.close();
  } catch {
    // Another window simply keeps its copy until it next loads.
  }
}

function fieldsOf(state: SettingsFields): SettingsFields {
  const out = {} as Record<string, unknown>;
  for (const key of Object.keys(defaultSettings())) out[key] = state[key as keyof SettingsFields];
  return out as unknown as SettingsFields;
}

export interface SettingsState extends SettingsFields {
  loadSettings(): void;
  saveSettings(fields: Partial<SettingsFields>): void;
  /** Sets fields in memory only, as messages from other windows do. */
  applyRemote(fields: Partial<SettingsFields>): void;
  setAppLanguage(language: string): void;
  setInterfaceOpacity(value: number): void;
  setNotchNotificationMode(mode: NotchNotificationMode): void;
  resetStyleSettings(): boolean;
}

export const useSettingsStore = create<SettingsState>()((set, get) => ({
  ...defaultSettings(),

  loadSettings() {
    try {
      const text = localStorage.getItem(SETTINGS_STORAGE_KEY);
      if (text === null) {
        set(defaultSettings());
        return;
      }
      const stored = JSON.parse(text) as Record<string, unknown>;
      if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) {
        throw new Error('stored settings are not an object');
      }
      if ('askProgrammingLanguage' in stored) {
        delete stored.askProgrammingLanguage;
        localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(stored));
      }
      const next = { ...defaultSettings(), ...stored } as SettingsFields;
      next.appLanguage = normalizeLanguage(next.appLanguage);
      if (!MODEL_CHOICES.has(next.askModelChoice)) next.askModelChoice = 'gpt';
      if (!MODEL_CHOICES.has(next.visionModelChoice)) next.visionModelChoice = 'gpt';
      if (
        next.shortcutAnswer === 'CommandOrControl+Shift+R' ||
        next.shortcutAnswer === 'CommandOrControl+Shift+A'
      ) {
        next.shortcutAnswer = 'CommandOrControl+Shift+I';
      }
      if (next.shortcutContext === 'CommandOrControl+Shift+C') {
        next.shortcutContext = 'CommandOrControl+Shift+V';
      }
      set(next);
    } catch (error) {
      log.error('Error loading settings:', undefined, error);
      set(defaultSettings());
    }
  },

  saveSettings(fields) {
    const old = fieldsOf(get());
    const next = { ...old, ...fields };
    set(fields);
    try {
      localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(next));
    } catch (error) {
      log.error('Error saving settings:', undefined, error);
      return;
    }
    if (fields.appLanguage && fields.appLanguage !== old.appLanguage) {
      post({ type: 'language-change', language: fields.appLanguage });
    }
    if (fields.listenSpeedMode && fields.listenSpeedMode !== old.listenSpeedMode) {
      post({ type: 'listen-speed-mode-change', listenSpeedMode: fields.listenSpeedMode });
    }
    if (SHORTCUT_FIELDS.some((f) => f in fields && fields[f] !== old[f])) {
      const shortcuts = {} as Record<ShortcutField, string>;
      for (const f of SHORTCUT_FIELDS) shortcuts[f] = next[f];
      post({ type: 'shortcuts-change', shortcuts });
    }
  },

  applyRemote(fields) {
    set(fields);
  },

  setAppLanguage(language) {
    const code = normalizeLanguage(language);
    if (code === get().appLanguage) return;
    get().saveSettings({ appLanguage: code });
  },

  setInterfaceOpacity(value) {
    get().saveSettings({ interfaceOpacity: value });
  },

  setNotchNotificationMode(mode) {
    get().saveSettings({ notchNotificationMode: mode });
  },

  resetStyleSettings() {
    get().saveSettings({ interfaceOpacity: 0.9 });
    return true;
  },
}));
