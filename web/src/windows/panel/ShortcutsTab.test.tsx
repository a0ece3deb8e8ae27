import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setAnalyticsClient } from '../../analytics/analytics';
import { loadLanguage } from '../../i18n/i18n';
import { ToastProvider } from '../../shell/toast/ToastProvider';
import { defaultSettings, useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { INVALID_CAPTURE_RESET_MS } from './ShortcutRow';
import { ShortcutsTab } from './ShortcutsTab';

let bridge: FakeBridge;
const captured: Array<[string, unknown]> = [];

beforeEach(async () => {
  await loadLanguage('en');
  vi.useFakeTimers();
  localStorage.clear();
  useSettingsStore.setState({ ...defaultSettings(), appLanguage: 'en' });
  bridge = installFakeBridge('panel');
  captured.length = 0;
  setAnalyticsClient({ capture: (name, props) => captured.push([name, props]), captureException: () => {}, reset: () => {} });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  setAnalyticsClient(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function Tab() {
  const settings = useSettingsStore();
  return <ShortcutsTab {...settings} />;
}

async function mount() {
  render(
    <ToastProvider>
      <Tab />
    </ToastProvider>,
  );
  await act(() => flush(10));
}

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await flush(10);
  });
}

const rowOf = (label: string) => document.querySelector(`[data-shortcut-row="${label}"]`) as HTMLElement;
const pillsOf = (label: string) => Array.from(rowOf(label).querySelectorAll('kbd')).map((k) => k.textContent);
const registered = () => bridge.calls.filter((c) => c.cmd === 'register_app_shortcut').map((c) => c.args);

async function capture(label: string, code: string, mods: Record<string, boolean>) {
  fireEvent.click(screen.getByRole('button', { name: `${label} shortcut` }));
  const field = within(rowOf(label)).getByPlaceholderText('Press a combination...');
  fireEvent.keyDown(field, { code: 'ControlLeft', ctrlKey: true });
  fireEvent.keyDown(field, { code, ...mods });
  await act(() => flush(10));
}

describe('ShortcutsTab', () => {
  it('shows the Linux rows: Ctrl names, no private cursor, the fixed help key', async () => {
    await mount();
    expect(pillsOf('Open listen window')).toEqual(['⌃', '⇧', 'L']);
    expect(pillsOf('More solid windows')).toEqual(['⌃', '⇧', '↑']);
    expect(screen.queryByText('Private cursor')).toBeNull();
    expect(pillsOf('Open help window')).toEqual(['⌃', '/']);
    expect(within(rowOf('Open help window')).queryByRole('button')).toBeNull();
  });

  it('registers a captured combination at once, the Super key as Control', async () => {
    await mount();
    await capture('Open notes window', 'KeyJ', { metaKey: true, shiftKey: true });
    expect(registered().at(-1)).toEqual({ shortcutType: 'notes', accelerator: 'CommandOrControl+Shift+J' });
    expect(pillsOf('Open notes window')).toEqual(['⌃', '⇧', 'J']);
    expect(captured).toContainEqual(['settings.shortcut_changed', { shortcutName: 'Open notes window' }]);
  });

  it('shows why a capture is refused, then puts the row back to its default', async () => {
    useSettingsStore.setState({ shortcutPanel: 'Alt+P' });
    await mount();
    await capture('Open params window', 'F5', {});
    expect(rowOf('Open params window').textContent).toContain('⚠️ Must start with a modifier (Cmd, Ctrl, Alt, Shift)');
    expect(registered()).toEqual([]);
    await advance(INVALID_CAPTURE_RESET_MS);
    expect(rowOf('Open params window').textContent).not.toContain('Must start');
    expect(registered().at(-1)).toEqual({ shortcutType: 'panel', accelerator: 'Control+Shift+P' });
  });

  it.each<[string, string, Record<string, boolean>, string]>([
    ['a reserved one', 'KeyQ', { ctrlKey: true }, '🚫 Reserved system shortcut'],
    ['another row\u2019s', 'KeyL', { altKey: true }, '⚠️ Shortcut already in use'],
  ])('refuses %s', async (_name, code, mods, message) => {
    useSettingsStore.setState({ shortcutListen: 'Alt+L' });
    await mount();
    await capture('Open notes window', code, mods);
    expect(rowOf('Open notes window').textContent).toContain(message);
  });

  it('shows the previous keys again when the core refuses the new ones', async () => {
    bridge.on('register_app_shortcut', (args) => {
      throw new Error(`Shortcut '${String(args.accelerator)}' is already in use`);
    });
    await mount();
    await capture('Open params window', 'KeyL', { ctrlKey: true, shiftKey: true });
    expect(pillsOf('Open params window')).toEqual(['⌃', '⇧', 'P']);
    expect(useSettingsStore.getState().shortcutPanel).toBe('CommandOrControl+Shift+P');
  });

  it('clears a row and restores its default', async () => {
    await mount();
    fireEvent.click(within(rowOf('Show/Hide App')).getByTitle('Clear shortcut'));
    await act(() => flush(10));
    expect(registered().at(-1)).toEqual({ shortcutType: 'hide', accelerator: '' });
    expect(rowOf('Show/Hide App').textContent).toContain('Click to change');
    fireEvent.click(within(rowOf('Show/Hide App')).getByTitle('Restore default'));
    await act(() => flush(10));
    expect(registered().at(-1)).toEqual({ shortcutType: 'hide', accelerator: 'Control+Shift+H' });
  });

  it('keeps the dialog open after a partial reset and closes it after a full one', async () => {
    let refuse = true;
    bridge.on('register_app_shortcut', (args) => {
      if (refuse && args.shortcutType === 'notes') throw new Error('taken');
      return null;
    });
    await mount();
    fireEvent.click(screen.getByRole('button', { name: 'Reset shortcuts' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Reset' }));
    await act(() => flush(20));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(document.body.textContent).toContain('Some shortcuts could not be restored. Please review conflicts.');
    refuse = false;
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Reset' }));
    await act(() => flush(20));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.body.textContent).toContain('Shortcuts restored to defaults.');
  });
});
