import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../test/fakeBridge';
import {
  defaultSettings,
  normalizeAccelerator,
  SETTINGS_CHANNEL,
  SETTINGS_STORAGE_KEY,
  toNativeSettings,
  useSettingsStore,
} from './settingsStore';

let bridge: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  useSettingsStore.setState(defaultSettings());
  bridge = installFakeBridge('panel');
});
afterEach(() => {
  removeFakeBridge();
  vi.restoreAllMocks();
});

const stored = () => JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY) ?? 'null') as Record<string, unknown>;

describe('normalizeAccelerator', () => {
  it.each<[unknown, unknown]>([
    ['cmd + shift + k', 'CommandOrControl+Shift+K'],
    ['Alt+alt+x', 'Alt+X'],
    ['CommandOrControl+Shift+Up', 'CommandOrControl+Shift+Up'],
    ['option+Control+ctrl+space', 'Alt+Control+space'],
    ['Command++P', 'CommandOrControl+P'],
    ['', ''],
    [undefined, undefined],
    [42, 42],
  ])('%j gives %j', (input, output) => {
    expect(normalizeAccelerator(input)).toBe(output);
  });
});

describe('loadSettings', () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['an unknown ask model becomes gpt', { askModelChoice: 'claude' }, { askModelChoice: 'gpt' }],
    ['a known vision model stays', { visionModelChoice: 'claude-fast' }, { visionModelChoice: 'claude-fast' }],
    ['the retired answer R moves to I', { shortcutAnswer: 'CommandOrControl+Shift+R' }, { shortcutAnswer: 'CommandOrControl+Shift+I' }],
    ['the retired answer A moves to I', { shortcutAnswer: 'CommandOrControl+Shift+A' }, { shortcutAnswer: 'CommandOrControl+Shift+I' }],
    ['the retired context C moves to V', { shortcutContext: 'CommandOrControl+Shift+C' }, { shortcutContext: 'CommandOrControl+Shift+V' }],
    ['a chosen answer shortcut stays', { shortcutAnswer: 'Alt+Q' }, { shortcutAnswer: 'Alt+Q' }],
    ['missing fields take their defaults', { autoAnswer: false }, { autoAnswer: false, stopDelay: 2000 }],
  ])('%s, the storage untouched', (_name, saved, expected) => {
    const text = JSON.stringify(saved);
    localStorage.setItem(SETTINGS_STORAGE_KEY, text);
    useSettingsStore.getState().loadSettings();
    expect(useSettingsStore.getState()).toMatchObject(expected);
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBe(text);
  });

  it('removes askProgrammingLanguage from the storage at once', () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ askProgrammingLanguage: 'rust', autoAnswer: false }));
    useSettingsStore.getState().loadSettings();
    expect(stored()).toEqual({ autoAnswer: false });
  });

  it('uses the defaults for text that is not JSON and keeps the text', () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, '{oops');
    useSettingsStore.setState({ autoAnswer: false });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    useSettingsStore.getState().loadSettings();
    expect(useSettingsStore.getState().autoAnswer).toBe(true);
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBe('{oops');
  });

  it('calls nothing native', () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, '{}');
    useSettingsStore.getState().loadSettings();
    expect(bridge.calls).toEqual([]);
  });
});

describe('toNativeSettings', () => {
  it('copies the six fields and maps the ten shortcuts to their native members', () => {
    const native = toNativeSettings({ ...defaultSettings(), shortcutOpacityUp: 'Alt+U', shortcutCursorPrivate: '', autoDeleteDays: 7 });
    expect(native).toEqual({
      audioSource: 'mic',
      qualityMode: 'balanced',
      alwaysOnTop: true,
      autoDeleteDays: 7,
      enableNotifications: true,
      hasSeenTutorial: false,
      shortcuts: {
        listen: 'CommandOrControl+Shift+L',
        answer: 'CommandOrControl+Shift+I',
        panel: 'CommandOrControl+Shift+P',
        notes: 'CommandOrControl+Shift+N',
        context: 'CommandOrControl+Shift+V',
        opacity: 'CommandOrControl+Shift+O',
        opacityUp: 'Alt+U',
        opacityDown: 'CommandOrControl+Shift+Down',
        cursorPrivate: '',
        hide: 'CommandOrControl+Shift+H',
      },
    });
  });
});

describe('optimistic setters', () => {
  it.each<[string, () => Promise<boolean>, string, unknown, unknown]>([
    ['setAudioSource', () => useSettingsStore.getState().setAudioSource('system'), 'audioSource', 'mic', 'system'],
    ['setAlwaysOnTop', () => useSettingsStore.getState().setAlwaysOnTop(false), 'alwaysOnTop', true, false],
    ['setQualityMode', () => useSettingsStore.getState().setQualityMode('quality'), 'qualityMode', 'balanced', 'quality'],
  ])('%s keeps the value when the native save succeeds and puts it back when it fails', async (_n, call, field, before, after) => {
    await expect(call()).resolves.toBe(true);
    expect(useSettingsStore.getState()[field as 'audioSource']).toBe(after);
    expect(bridge.calls.at(-1)?.cmd).toBe('save_settings');

    useSettingsStore.setState({ [field]: before });
    bridge.on('save_settings', () => {
      throw new Error('save_settings is not available yet');
    });
    await expect(call()).resolves.toBe(false);
    expect(useSettingsStore.getState()[field as 'audioSource']).toBe(before);
    expect(stored()[field]).toBe(before);
  });

  it('setListenSpeedMode stores "fast" whatever it is given', async () => {
    useSettingsStore.setState({ listenSpeedMode: 'accurate' });
    await useSettingsStore.getState().setListenSpeedMode('accurate');
    expect(stored().listenSpeedMode).toBe('fast');
  });

  it('resetSettings changes memory and the native record but not the storage', async () => {
    useSettingsStore.getState().saveSettings({ autoAnswer: false });
    await expect(useSettingsStore.getState().resetSettings()).resolves.toBe(true);
    expect(useSettingsStore.getState().autoAnswer).toBe(true);
    expect(stored().autoAnswer).toBe(false);
    expect(bridge.commands()).toEqual(['save_settings']);
  });
});

describe('a refused native save', () => {
  it.each<[string, () => Promise<unknown>]>([
    ['a shortcut change', () => useSettingsStore.getState().applyShortcutChange('shortcutNotes', 'notes', 'Alt+N')],
    ['the shortcut reset', () => useSettingsStore.getState().resetShortcutSettings()],
    ['an optimistic setter', () => useSettingsStore.getState().setAudioSource('system')],
    ['the tutorial flag', () => useSettingsStore.getState().setHasSeenTutorial(true)],
    ['the reset', () => useSettingsStore.getState().resetSettings()],
  ])('is logged after %s, with the core\'s text', async (name, call) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.on('save_settings', () => {
      throw new Error(`the record is read-only (${name})`);
    });
    await call();
    await flush(10);
    expect(errors).toHaveBeenCalledWith(
      expect.stringContaining('Failed to save the settings natively'),
      expect.stringContaining(`the record is read-only (${name})`),
    );
  });
});

describe('applyShortcutChange', () => {
  it('stores and registers the normalised accelerator', async () => {
    useSettingsStore.getState().setShortcutListen('ctrl + shift + j');
    await flush(10);
    expect(useSettingsStore.getState().shortcutListen).toBe('Control+Shift+J');
    expect(stored().shortcutListen).toBe('Control+Shift+J');
    expect(bridge.calls.find((c) => c.cmd === 'register_app_shortcut')?.args).toEqual({
      shortcutType: 'listen',
      accelerator: 'Control+Shift+J',
    });
  });

  it.each<[string, () => unknown, string]>([
    ['the core refuses it', () => { throw new Error("Shortcut 'Alt+N' is already in use"); }, "🔴 Toast: Shortcut 'Alt+N' is already in use"],
    ['the command is not built yet', () => { throw new Error('register_app_shortcut is not available yet'); }, '🔴 Toast: register_app_shortcut is not available yet'],
  ])('puts the previous accelerator back everywhere when %s', async (_name, refuse, line) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    bridge.on('register_app_shortcut', refuse);
    await useSettingsStore.getState().applyShortcutChange('shortcutNotes', 'notes', 'Alt+N');
    await flush(10);
    expect(useSettingsStore.getState().shortcutNotes).toBe('CommandOrControl+Shift+N');
    expect(stored().shortcutNotes).toBe('CommandOrControl+Shift+N');
    const saves = bridge.calls.filter((c) => c.cmd === 'save_settings');
    const last = saves.at(-1)?.args.settings as { shortcuts: { notes: string } };
    expect(last.shortcuts.notes).toBe('CommandOrControl+Shift+N');
    expect(errors).toHaveBeenCalledWith(line);
  });
});

describe('resetShortcutSettings', () => {
  it('restores every default and resolves true when all register', async () => {
    useSettingsStore.setState({ shortcutListen: 'Alt+L' });
    await expect(useSettingsStore.getState().resetShortcutSettings()).resolves.toBe(true);
    expect(useSettingsStore.getState().shortcutListen).toBe('CommandOrControl+Shift+L');
    expect(bridge.calls.filter((c) => c.cmd === 'register_app_shortcut')).toHaveLength(10);
  });

  it('gives a refused kind back its previous accelerator, in the store and the native record', async () => {
    const warnings = vi.spyOn(console, 'warn').mockImplementation(() => {});
    useSettingsStore.setState({ shortcutListen: 'Alt+L', shortcutNotes: 'Alt+N' });
    bridge.on('register_app_shortcut', (args) => {
      if (args.shortcutType === 'notes') throw new Error("Shortcut 'CommandOrControl+Shift+N' is taken by another application");
      return null;
    });
    await expect(useSettingsStore.getState().resetShortcutSettings()).resolves.toBe(false);
    expect(useSettingsStore.getState().shortcutNotes).toBe('Alt+N');
    expect(useSettingsStore.getState().shortcutListen).toBe('CommandOrControl+Shift+L');
    expect(stored().shortcutNotes).toBe('Alt+N');
    const last = bridge.calls.filter((c) => c.cmd === 'save_settings').at(-1)?.args.settings as {
      shortcuts: { notes: string; listen: string };
    };
    expect(last.shortcuts).toMatchObject({ notes: 'Alt+N', listen: 'CommandOrControl+Shift+L' });
    expect(warnings).toHaveBeenCalledWith(expect.stringMatching(/^🟡 Toast: ./));
  });
});

describe('settings channel', () => {
  function collect() {
    const seen: unknown[] = [];
    const channel = new BroadcastChannel(SETTINGS_CHANNEL);
    channel.onmessage = (event: MessageEvent) => seen.push(event.data);
    return { seen, close: () => channel.close() };
  }
  const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

  it.each<[string, Record<string, unknown>, unknown[]]>([
    ['a new language', { appLanguage: 'de' }, [{ type: 'language-change', language: 'de' }]],
    ['the same language', { appLanguage: 'en' }, []],
    ['a new listen speed mode', { listenSpeedMode: 'accurate' }, [{ type: 'listen-speed-mode-change', listenSpeedMode: 'accurate' }]],
    ['an unbroadcast field', { autoAnswer: false }, []],
  ])('%s posts %j', async (_name, fields, messages) => {
    const other = collect();
    useSettingsStore.getState().saveSettings(fields);
    await settle();
    other.close();
    expect(other.seen).toEqual(messages);
  });

  it('a changed shortcut posts all ten shortcut fields', async () => {
    const other = collect();
    useSettingsStore.getState().saveSettings({ shortcutHide: 'Alt+H' });
    await settle();
    other.close();
    const message = other.seen[0] as { type: string; shortcuts: Record<string, string> };
    expect(message.type).toBe('shortcuts-change');
    expect(Object.keys(message.shortcuts)).toHaveLength(10);
    expect(message.shortcuts.shortcutHide).toBe('Alt+H');
  });

  it('posts nothing when the storage cannot be written', async () => {
    const other = collect();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    useSettingsStore.getState().saveSettings({ appLanguage: 'ja' });
    await settle();
    other.close();
    expect(other.seen).toEqual([]);
    expect(useSettingsStore.getState().appLanguage).toBe('ja');
  });
});

describe('restartTutorial', () => {
  it('answers after the command, then closes the panel and announces the restart', async () => {
    useSettingsStore.setState({ hasSeenTutorial: true });
    await expect(useSettingsStore.getState().restartTutorial()).resolves.toBe(true);
    expect(bridge.commands()).toEqual(['restart_tutorial', 'close_panel_window', 'plugin:event|emit']);
    expect(stored().hasSeenTutorial).toBe(false);
  });

  it('answers false and changes nothing when the command fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.on('restart_tutorial', () => {
      throw new Error('restart_tutorial is not available yet');
    });
    useSettingsStore.setState({ hasSeenTutorial: true });
    await expect(useSettingsStore.getState().restartTutorial()).resolves.toBe(false);
    expect(bridge.commands()).toEqual(['restart_tutorial']);
    expect(useSettingsStore.getState().hasSeenTutorial).toBe(true);
  });
});

describe('getSelectedModel', () => {
  it('answers the retired model as its successor and leaves the stored value', () => {
    useSettingsStore.getState().setSelectedModel('ask', 'gpt-5.5');
    expect(useSettingsStore.getState().getSelectedModel('ask')).toBe('gpt-5.6');
    expect(stored().selectedModels).toEqual({ ask: 'gpt-5.5' });
  });
});
