// The window's copy of the user's settings, persisted in the local storage that
// every window shares. Six fields and the ten accelerators also go to the
// native record, which the core reads at the next start to register the
// global shortcuts; the front-end never reads that record back.

import { create } from 'zustand';
import { log } from '../shell/frontendLog';
import { lookup, normalizeLanguage, type LanguageCode } from '../i18n/i18n';
import { NotesService } from '../shell/services/notes';
import { OnboardingService } from '../shell/services/onboarding';
import { SettingsService, type NativeSettings, type NativeShortcuts } from '../shell/services/settings';
import { WindowsService } from '../shell/services/windows';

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

export type ShortcutKind =
  | 'listen'
  | 'answer'
  | 'panel'
  | 'notes'
  | 'context'
  | 'opacity'
  | 'opacity_up'
  | 'opacity_down'
  | 'cursor_private'
  | 'hide';

function isMacPlatform(): boolean {
  return typeof navigator !== 'undefined' && navigator.platform.toUpperCase().includes('MAC');
}

export type SyncMessage =
  | { type: 'language-change'; language: string }
  | { type: 'shortcuts-change'; shortcuts: Record<ShortcutField, string> }
  | { type: 'listen-speed-mode-change'; listenSpeedMode: string };

interface FieldRow<V> {
  /** A fresh install's value; a function where it is made anew or depends on the platform. */
  default: V | (() => V);
  /** Its member of the native record, which the core reads at the next start. */
  native?: Exclude<keyof NativeSettings, 'shortcuts'>;
  /** The kind it registers under and its member of the native record's shortcuts. */
  shortcut?: { kind: ShortcutKind; native: keyof NativeShortcuts };
  /** The message that tells the other windows of a change. */
  broadcast?: SyncMessage['type'];
}

const shortcutRow = (accelerator: string, kind: ShortcutKind, native: keyof NativeShortcuts): FieldRow<string> => ({
  default: accelerator,
  shortcut: { kind, native },
  broadcast: 'shortcuts-change',
});

/** Every settings field: its default, where the native record keeps it and what its change posts. */
export const SETTINGS_TABLE: { readonly [K in keyof SettingsFields]: FieldRow<SettingsFields[K]> } = {
  audioSource: { default: 'mic', native: 'audioSource' },
  autoAnswer: { default: true },
  alwaysOnTop: { default: true, native: 'alwaysOnTop' },
  enableNotifications: { default: true, native: 'enableNotifications' },
  qualityMode: { default: 'balanced', native: 'qualityMode' },
  listenSpeedMode: { default: 'fast', broadcast: 'listen-speed-mode-change' },
  appLanguage: { default: 'en', broadcast: 'language-change' },
  selectedScenario: { default: null },
  showAdvanced: { default: false },
  shortcutListen: shortcutRow('CommandOrControl+Shift+L', 'listen', 'listen'),
  shortcutAnswer: shortcutRow('CommandOrControl+Shift+I', 'answer', 'answer'),
  shortcutPanel: shortcutRow('CommandOrControl+Shift+P', 'panel', 'panel'),
  shortcutNotes: shortcutRow('CommandOrControl+Shift+N', 'notes', 'notes'),
  shortcutContext: shortcutRow('CommandOrControl+Shift+V', 'context', 'context'),
  shortcutOpacity: shortcutRow('CommandOrControl+Shift+O', 'opacity', 'opacity'),
  shortcutOpacityUp: shortcutRow('CommandOrControl+Shift+Up', 'opacity_up', 'opacityUp'),
  shortcutOpacityDown: shortcutRow('CommandOrControl+Shift+Down', 'opacity_down', 'opacityDown'),
  // The private cursor exists on macOS only; elsewhere nothing is registered for it.
  shortcutCursorPrivate: {
    ...shortcutRow('', 'cursor_private', 'cursorPrivate'),
    default: () => (isMacPlatform() ? 'CommandOrControl+Shift+K' : ''),
  },
  shortcutHide: shortcutRow('CommandOrControl+Shift+H', 'hide', 'hide'),
  detailLevel: { default: 'medium' },
  defaultTone: { default: 'professional' },
  contextMemory: { default: 5 },
  privacyMode: { default: 'normal' },
  autoDeleteDays: { default: 0, native: 'autoDeleteDays' },
  voiceSensitivity: { default: 'medium' },
  stopDelay: { default: 2000 },
  audioQuality: { default: 'standard' },
  interfaceOpacity: { default: 0.9 },
  hasSeenTutorial: { default: false, native: 'hasSeenTutorial' },
  selectedModels: { default: () => ({}) },
  askModelChoice: { default: 'gpt' },
  visionModelChoice: { default: 'gpt' },
  notchNotificationMode: { default: 'notch' },
};

const FIELD_ROWS = Object.entries(SETTINGS_TABLE) as [keyof SettingsFields, FieldRow<unknown>][];

/** Each shortcut field with the kind it registers under and its member of the native record. */
export const SHORTCUT_TABLE: ReadonlyArray<{ field: ShortcutField; kind: ShortcutKind; native: keyof NativeShortcuts }> =
  SHORTCUT_FIELDS.map((field) => ({ field, ...SETTINGS_TABLE[field].shortcut! }));

export function defaultSettings(): SettingsFields {
  const out = {} as Record<string, unknown>;
  for (const [field, row] of FIELD_ROWS) out[field] = typeof row.default === 'function' ? row.default() : row.default;
  return out as unknown as SettingsFields;
}

const MODEL_CHOICES = new Set<string>(['gpt', 'claude-fast', 'claude-advanced']);

// Accelerators that earlier versions gave by default and that now collide with
// other applications' shortcuts.
const RETIRED_ANSWER_SHORTCUTS = new Set(['CommandOrControl+Shift+R', 'CommandOrControl+Shift+A']);
const RETIRED_CONTEXT_SHORTCUT = 'CommandOrControl+Shift+C';

/**
 * The stored object's values over the defaults, with the retired values of
 * earlier versions corrected. Pure, so the load's rules can be checked alone.
 */
export function migrateStoredSettings(stored: Record<string, unknown>): SettingsFields {
  const next = { ...defaultSettings(), ...stored } as SettingsFields;
  next.appLanguage = normalizeLanguage(next.appLanguage);
  if (!MODEL_CHOICES.has(next.askModelChoice)) next.askModelChoice = 'gpt';
  if (!MODEL_CHOICES.has(next.visionModelChoice)) next.visionModelChoice = 'gpt';
  if (RETIRED_ANSWER_SHORTCUTS.has(next.shortcutAnswer)) next.shortcutAnswer = 'CommandOrControl+Shift+I';
  if (next.shortcutContext === RETIRED_CONTEXT_SHORTCUT) next.shortcutContext = 'CommandOrControl+Shift+V';
  return next;
}

const MODIFIER_NAMES: Record<string, string> = {
  cmd: 'CommandOrControl',
  command: 'CommandOrControl',
  ctrl: 'Control',
  control: 'Control',
  alt: 'Alt',
  option: 'Alt',
  shift: 'Shift',
};

/** The accelerator in the global-shortcut component's own spelling; anything but a non-empty text is returned as is. */
export function normalizeAccelerator<T>(accelerator: T): T | string {
  if (typeof accelerator !== 'string' || accelerator === '') return accelerator;
  const parts = accelerator
    .split('+')
    .map((part) => part.trim())
    .filter((part) => part !== '')
    .map((part) => MODIFIER_NAMES[part.toLowerCase()] ?? (part.length === 1 ? part.toUpperCase() : part));
  return [...new Set(parts)].join('+');
}

function post(message: SyncMessage): void {
  try {
    const channel = new BroadcastChannel(SETTINGS_CHANNEL);
    channel.postMessage(message);
    channel.close();
  } catch {
    // Another window simply keeps its copy until it next loads.
  }
}

type Changed = (fields: Partial<SettingsFields>, old: SettingsFields, field: keyof SettingsFields) => boolean;

// A language or a listen mode posts only when given as a non-empty new text; a shortcut whenever it is given another value.
const newText: Changed = (fields, old, field) => Boolean(fields[field]) && fields[field] !== old[field];
const newValue: Changed = (fields, old, field) => field in fields && fields[field] !== old[field];

/** The messages a save posts, in this order, each once however many of its fields changed. */
const BROADCASTS: ReadonlyArray<{ type: SyncMessage['type']; changed: Changed; message: (next: SettingsFields) => SyncMessage }> = [
  { type: 'language-change', changed: newText, message: (next) => ({ type: 'language-change', language: next.appLanguage }) },
  {
    type: 'listen-speed-mode-change',
    changed: newText,
    message: (next) => ({ type: 'listen-speed-mode-change', listenSpeedMode: next.listenSpeedMode }),
  },
  {
    type: 'shortcuts-change',
    changed: newValue,
    message: (next) => {
      const shortcuts = {} as Record<ShortcutField, string>;
      for (const f of SHORTCUT_FIELDS) shortcuts[f] = next[f];
      return { type: 'shortcuts-change', shortcuts };
    },
  },
];

function fieldsOf(state: SettingsFields): SettingsFields {
  const out = {} as Record<string, unknown>;
  for (const [field] of FIELD_ROWS) out[field] = state[field];
  return out as unknown as SettingsFields;
}

export function toNativeSettings(state: SettingsFields): NativeSettings {
  const out = {} as Record<string, unknown>;
  const shortcuts = {} as Record<string, unknown>;
  for (const [field, row] of FIELD_ROWS) {
    if (row.native) out[row.native] = state[field];
    if (row.shortcut) shortcuts[row.shortcut.native] = state[field];
  }
  return { ...out, shortcuts } as unknown as NativeSettings;
}

export interface RegisterOutcome {
  success: boolean;
  error?: string;
}

/** Never throws: a refused registration comes back as `success: false` with the core's text. */
export async function tryRegisterShortcut(kind: ShortcutKind, accelerator: string): Promise<RegisterOutcome> {
  try {
    await SettingsService.registerShortcut(kind, accelerator);
    return { success: true };
  } catch (error) {
    return { success: false, error: typeof error === 'string' ? error : String(error) };
  }
}

type SetterName<F extends ShortcutField> = `set${Capitalize<F>}`;
type ShortcutSetters = { [F in ShortcutField as SetterName<F>]: (accelerator: string) => void };

export interface SettingsActions extends ShortcutSetters {
  loadSettings(): void;
  saveSettings(fields: Partial<SettingsFields>): void;
  /** Sets fields in memory only, as messages from other windows do. */
  applyRemote(fields: Partial<SettingsFields>): void;
  setAppLanguage(language: string): void;
  setAudioSource(source: string): Promise<boolean>;
  setAlwaysOnTop(flag: boolean): Promise<boolean>;
  setEnableNotifications(flag: boolean): Promise<boolean>;
  setQualityMode(mode: string): Promise<boolean>;
  setListenSpeedMode(mode?: string): Promise<boolean>;
  setAutoAnswer(flag: boolean): boolean;
  setShowAdvanced(flag: boolean): void;
  setAudioQuality(quality: string): void;
  setInterfaceOpacity(value: number): void;
  setAskModelChoice(choice: ModelChoice): void;
  setVisionModelChoice(choice: ModelChoice): void;
  setNotchNotificationMode(mode: NotchNotificationMode): void;
  setAutoDeleteDays(days: number): void;
  setHasSeenTutorial(flag: boolean): Promise<boolean>;
  getSelectedModel(kind: string): string | undefined;
  setSelectedModel(kind: string, model: string): void;
  applyShortcutChange(field: ShortcutField, kind: ShortcutKind, accelerator: string): Promise<void>;
  resetSettings(): Promise<boolean>;
  resetAudioSettings(): Promise<boolean>;
  resetShortcutSettings(): Promise<boolean>;
  resetPrivacySettings(): boolean;
  resetStyleSettings(): boolean;
  restartTutorial(): Promise<boolean>;
}

export type SettingsState = SettingsFields & SettingsActions;

function storeText(language: string, namespace: string, key: string, english: string): string {
  return lookup(language, namespace, key, english);
}

export const useSettingsStore = create<SettingsState>()((set, get) => {
  const nativeSave = () => SettingsService.saveSettings(toNativeSettings(get()));
  const saveFailed = (error: unknown) => log.error('Failed to save the settings natively', { error: String(error) });
  /** A save no one waits for: a refusal is logged, and the local copy stays. */
  const saveInBackground = () => void nativeSave().catch(saveFailed);

  /** Saves locally, then natively; a refused native save puts the previous value back. */
  async function optimistic<K extends keyof SettingsFields>(field: K, value: SettingsFields[K]): Promise<boolean> {
    const previous = get()[field];
    get().saveSettings({ [field]: value } as Partial<SettingsFields>);
    try {
      await nativeSave();
      return true;
    } catch (error) {
      saveFailed(error);
      get().saveSettings({ [field]: previous } as Partial<SettingsFields>);
      return false;
    }
  }

  const shortcutSetters = {} as Record<string, (accelerator: string) => void>;
  for (const { field, kind } of SHORTCUT_TABLE) {
    const name = `set${field[0]!.toUpperCase()}${field.slice(1)}`;
    shortcutSetters[name] = (accelerator: string) => void get().applyShortcutChange(field, kind, accelerator);
  }

  return {
    ...defaultSettings(),
    ...(shortcutSetters as unknown as ShortcutSetters),

    loadSettings() {
      try {
        const text = localStorage.getItem(SETTINGS_STORAGE_KEY);
        if (text === null) {
          set(defaultSettings());
          return;
        }
        const stored: unknown = JSON.parse(text);
        if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) {
          throw new Error('stored settings are not an object');
        }
        const record = stored as Record<string, unknown>;
        // A field of earlier versions that nothing reads any more: dropped from the storage at once.
        if ('askProgrammingLanguage' in record) {
          delete record.askProgrammingLanguage;
          localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(record));
        }
        // The other corrections stay in memory until the next save writes them.
        set(migrateStoredSettings(record));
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
      for (const { type, changed, message } of BROADCASTS) {
        if (FIELD_ROWS.some(([field, row]) => row.broadcast === type && changed(fields, old, field))) post(message(next));
      }
    },

    applyRemote(fields) {
      set(fields);
    },

    setAppLanguage(language) {
      const code = normalizeLanguage(language);
      // Only a real change is saved and posted, so the echo of another window stops here.
      if (code === get().appLanguage) return;
      get().saveSettings({ appLanguage: code });
    },

    setAudioSource: (source) => optimistic('audioSource', source),
    setAlwaysOnTop: (flag) => optimistic('alwaysOnTop', flag),
    setEnableNotifications: (flag) => optimistic('enableNotifications', flag),
    setQualityMode: (mode) => optimistic('qualityMode', mode),
    // "fast" is the only mode the Listen service offers now; older choices are replaced.
    setListenSpeedMode: () => optimistic('listenSpeedMode', 'fast'),

    setAutoAnswer(flag) {
      get().saveSettings({ autoAnswer: flag });
      return true;
    },
    setShowAdvanced: (flag) => get().saveSettings({ showAdvanced: flag }),
    setAudioQuality: (quality) => get().saveSettings({ audioQuality: quality }),
    setInterfaceOpacity: (value) => get().saveSettings({ interfaceOpacity: value }),
    setAskModelChoice: (choice) => get().saveSettings({ askModelChoice: choice }),
    setVisionModelChoice: (choice) => get().saveSettings({ visionModelChoice: choice }),
    setNotchNotificationMode: (mode) => get().saveSettings({ notchNotificationMode: mode }),

    setAutoDeleteDays(days) {
      get().saveSettings({ autoDeleteDays: days });
      NotesService.cleanupOldNotes(days).catch((error: unknown) => {
        log.warn('Failed to cleanup old notes after autoDeleteDays change', { error: String(error) });
      });
    },

    async setHasSeenTutorial(flag) {
      get().saveSettings({ hasSeenTutorial: flag });
      try {
        await nativeSave();
        return true;
      } catch (error) {
        saveFailed(error);
        return false;
      }
    },

    getSelectedModel(kind) {
      const model = get().selectedModels[kind];
      // The retired model id answers as its successor; the stored value stays.
      return model === 'gpt-5.5' ? 'gpt-5.6' : model;
    },

    setSelectedModel(kind, model) {
      get().saveSettings({ selectedModels: { ...get().selectedModels, [kind]: model } });
    },

    async applyShortcutChange(field, kind, accelerator) {
      const previous = get()[field];
      // The spelling that was registered is the one stored, so the next start
      // registers exactly what the user saw working.
      const normalized = normalizeAccelerator(accelerator);
      get().saveSettings({ [field]: normalized } as Partial<SettingsFields>);
      saveInBackground();

      const revert = (text: string, warning: string) => {
        get().saveSettings({ [field]: previous } as Partial<SettingsFields>);
        saveInBackground();
        console.error('🔴 Toast: ' + text);
        log.warn(warning);
      };
      try {
        const outcome = await tryRegisterShortcut(kind, normalized);
        if (outcome.success) return;
        const fallback = storeText(
          get().appLanguage,
          'settings',
          'toast_shortcut_register_failed',
          'Unable to register this shortcut. It may already be in use.',
        );
        revert(outcome.error || fallback, `Shortcut registration failed for ${kind}, reverting value`);
      } catch {
        revert(
          storeText(get().appLanguage, 'settings', 'toast_shortcut_register_failed_now', 'Unable to register this shortcut right now.'),
          `Shortcut registration crashed for ${kind}, reverting value`,
        );
      }
    },

    async resetSettings() {
      // Memory only: the storage keeps the user's values until the next save.
      set(defaultSettings());
      try {
        await nativeSave();
        return true;
      } catch (error) {
        saveFailed(error);
        return false;
      }
    },

    async resetAudioSettings() {
      const results = [
        await get().setAudioSource('mic'),
        await get().setEnableNotifications(true),
        await get().setQualityMode('balanced'),
        await get().setListenSpeedMode('fast'),
      ];
      get().saveSettings({ audioQuality: 'standard', voiceSensitivity: 'medium', stopDelay: 2000 });
      return results.every(Boolean);
    },

    async resetShortcutSettings() {
      try {
        const defaults = defaultSettings();
        const previous = {} as Record<ShortcutField, string>;
        const fields = {} as Record<ShortcutField, string>;
        for (const f of SHORTCUT_FIELDS) {
          previous[f] = get()[f];
          fields[f] = defaults[f];
        }
        get().saveSettings(fields);
        saveInBackground();
        const outcomes = await Promise.all(
          SHORTCUT_TABLE.map(({ field, kind }) => tryRegisterShortcut(kind, normalizeAccelerator(fields[field]))),
        );
        if (outcomes.every((o) => o.success)) return true;
        // A default that was refused is not in force: the kind keeps the
        // accelerator the native side still holds for it.
        const kept = {} as Partial<Record<ShortcutField, string>>;
        SHORTCUT_TABLE.forEach(({ field }, i) => {
          if (!outcomes[i]?.success) kept[field] = previous[field];
        });
        get().saveSettings(kept as Partial<SettingsFields>);
        saveInBackground();
        const text = storeText(
          get().appLanguage,
          'shortcuts_tab',
          'toast_reset_partial',
          'Some shortcuts could not be restored. Please review conflicts.',
        );
        console.warn('🟡 Toast: ' + text);
        return false;
      } catch {
        return false;
      }
    },

    resetPrivacySettings() {
      get().saveSettings({ privacyMode: 'normal', autoDeleteDays: 0 });
      return true;
    },

    resetStyleSettings() {
      get().saveSettings({ interfaceOpacity: 0.9 });
      return true;
    },

    async restartTutorial() {
      // Answers once the command has settled, so the caller's busy state covers it
      // and a refusal can be shown.
      try {
        await OnboardingService.restartTutorial();
      } catch (error) {
        log.error('Failed to restart tutorial', { error: String(error) });
        return false;
      }
      get().saveSettings({ hasSeenTutorial: false });
      try {
        await WindowsService.closePanelWindow();
      } catch (error) {
        log.error('Failed to close panel window before tutorial restart', { error: String(error) });
      }
      await OnboardingService.notifyTutorialRestart().catch((error: unknown) => {
        log.error('Failed to restart tutorial', { error: String(error) });
      });
      return true;
    },
  };
});

/** Takes in a message that another window posted on the settings channel. */
export function applySyncMessage(fields: Partial<SettingsFields> | null): void {
  if (!fields) return;
  const store = useSettingsStore.getState();
  if (fields.appLanguage !== undefined) {
    // Saved and posted again only when this window's own language differed.
    store.setAppLanguage(fields.appLanguage);
    return;
  }
  store.applyRemote(fields);
}
