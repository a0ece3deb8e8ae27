import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../../i18n/i18n';
import { ToastContext } from '../../shell/toast/toastContext';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { PrivateCursorButton, shortcutSymbols } from './PrivateCursorButton';

const status = (revision: number, enabled: boolean, error: string | null = null, supported = true) => ({
  supported,
  enabled,
  error,
  revision,
});

let bridge: FakeBridge;
const showToast = vi.fn();

beforeEach(async () => {
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en', shortcutCursorPrivate: 'CommandOrControl+Shift+K' });
  bridge = installFakeBridge('main');
  showToast.mockReset();
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
});

async function mount() {
  const view = render(
    <ToastContext.Provider value={{ showToast } as never}>
      <PrivateCursorButton />
    </ToastContext.Provider>,
  );
  await act(() => flush(10));
  return view;
}

async function deliver(payload: unknown) {
  await act(async () => {
    bridge.deliver('cursor-private:changed', payload);
    await flush();
  });
}

describe('PrivateCursorButton', () => {
  it('renders nothing where the private cursor is unsupported, but still toasts its errors', async () => {
    bridge.on('get_cursor_private_status', () => status(1, false, null, false));
    const { container } = await mount();
    expect(container.innerHTML).toBe('');
    await deliver(status(2, false, 'Private cursor control is unavailable on this macOS version', false));
    expect(container.innerHTML).toBe('');
    expect(showToast).toHaveBeenCalledWith('Unable to change the private cursor. Try again from the HUB.', 'error');
  });

  it('labels the button with the action, the shortcut in symbols and the description', async () => {
    bridge.on('get_cursor_private_status', () => status(1, false));
    await mount();
    const button = screen.getByRole('button');
    expect(button.getAttribute('title')).toBe(
      'Enable private cursor · ⌘⇧K\nKeep your cursor visible to you while sharing. A brief flash may remain on clicks. Check the result in your sharing app.',
    );
    expect(button.getAttribute('aria-pressed')).toBe('false');
    expect(shortcutSymbols('Ctrl+Alt+Shift+P')).toBe('⌃⌥⇧P');
  });

  it('ignores a late status with a lower revision', async () => {
    let answer: (v: unknown) => void = () => {};
    bridge.on('get_cursor_private_status', () => new Promise((resolve) => (answer = resolve)));
    await mount();
    await deliver(status(3, true));
    await act(async () => {
      answer(status(1, false));
      await flush();
    });
    expect(screen.getByRole('button').getAttribute('aria-pressed')).toBe('true');
  });

  it('sends one toggle for two quick clicks', async () => {
    let answer: (v: unknown) => void = () => {};
    bridge.on('get_cursor_private_status', () => status(1, false));
    bridge.on('toggle_cursor_private', () => new Promise((resolve) => (answer = resolve)));
    await mount();
    const button = screen.getByRole('button');
    fireEvent.click(button);
    fireEvent.click(button);
    await act(() => flush());
    expect(bridge.commands().filter((c) => c === 'toggle_cursor_private')).toHaveLength(1);
    await act(async () => {
      answer(status(2, true));
      await flush();
    });
    expect(screen.getByRole('button').getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button').querySelector('.cursor-halo-pulse')).not.toBeNull();
  });

  it('shows one toast per revision that carries an error', async () => {
    bridge.on('get_cursor_private_status', () => status(1, true));
    await mount();
    await deliver(status(2, false, 'Cursor refresh failed (7)'));
    await deliver(status(2, false, 'Cursor refresh failed (7)'));
    await deliver(status(3, false, 'Cursor hide failed (8)'));
    expect(showToast).toHaveBeenCalledTimes(2);
  });
});
