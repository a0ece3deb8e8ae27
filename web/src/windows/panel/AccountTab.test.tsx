import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setAnalyticsClient } from '../../analytics/analytics';
import { loadLanguage } from '../../i18n/i18n';
import { ToastProvider } from '../../shell/toast/ToastProvider';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { AccountTab, PANEL_CLOSE_AFTER_SIGN_OUT_MS } from './AccountTab';
import { ConfirmResetModal } from './ConfirmResetModal';

let bridge: FakeBridge;
const captured: string[] = [];
const resets = vi.fn();

beforeEach(async () => {
  await loadLanguage('en');
  vi.useFakeTimers();
  useSettingsStore.setState({ appLanguage: 'en', enableNotifications: true, notchNotificationMode: 'inApp' });
  bridge = installFakeBridge('panel');
  bridge.on('get_auth_state', () => ({ isAuthenticated: true, token: 't' }));
  captured.length = 0;
  resets.mockClear();
  setAnalyticsClient({ capture: (name) => captured.push(name), captureException: () => {}, reset: resets });
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  setAnalyticsClient(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function mount(restartTutorial: () => Promise<boolean> = async () => true) {
  render(
    <ToastProvider>
      <AccountTab restartTutorial={restartTutorial} />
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

function deferred() {
  let resolve!: (value: unknown) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const toasts = () => screen.queryAllByRole('status').map((el) => el.querySelector('p')?.textContent);
const signOutButton = () => screen.getByRole('button', { name: /Sign out|Closing and signing out/ }) as HTMLButtonElement;

async function confirmSignOut() {
  fireEvent.click(signOutButton());
  const dialog = screen.getByRole('dialog');
  fireEvent.click(within(dialog).getByRole('button', { name: 'Sign out' }));
  await act(() => flush(10));
}

describe('AccountTab sign-out', () => {
  it('signs out after the confirmation and closes the panel 500 ms after the answer', async () => {
    const answer = deferred();
    bridge.on('sign_out', () => answer.promise);
    await mount();

    fireEvent.click(signOutButton());
    expect(screen.getByRole('dialog').textContent).toContain('Confirm sign out');
    expect(document.body.style.overflow).toBe('hidden');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Sign out' }));
    await act(() => flush(10));

    // The confirmation closes without waiting for the outcome.
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.body.style.overflow).toBe('');
    expect(bridge.commands()).toContain('sign_out');
    expect(captured).toEqual(['auth.sign_out_clicked']);
    expect(signOutButton().textContent).toBe('Closing and signing out...');
    expect(signOutButton().disabled).toBe(true);

    await act(async () => {
      answer.resolve(null);
      await flush(10);
    });
    expect(resets).toHaveBeenCalledTimes(1);
    await advance(PANEL_CLOSE_AFTER_SIGN_OUT_MS - 1);
    expect(bridge.commands()).not.toContain('close_panel_window');
    await advance(1);
    expect(bridge.commands().filter((c) => c === 'close_panel_window')).toHaveLength(1);
    // The page never closes its own window through the window plug-in.
    expect(bridge.commands().filter((c) => c.startsWith('plugin:window|'))).toEqual([]);
  });

  it('keeps the panel open with a toast when sign-out fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.on('sign_out', () => {
      throw new Error('Impossible de masquer la fenêtre listen: gone');
    });
    await mount();
    await confirmSignOut();
    await advance(PANEL_CLOSE_AFTER_SIGN_OUT_MS * 2);

    expect(toasts()).toEqual(['Unable to sign out right now.']);
    expect(signOutButton().textContent).toBe('Sign out');
    expect(signOutButton().disabled).toBe(false);
    expect(resets).not.toHaveBeenCalled();
    expect(bridge.commands()).not.toContain('close_panel_window');
  });

  it('ignores a failed close of the panel', async () => {
    bridge.on('close_panel_window', () => {
      throw new Error('no panel');
    });
    await mount();
    await confirmSignOut();
    await advance(PANEL_CLOSE_AFTER_SIGN_OUT_MS);
    expect(bridge.commands()).toContain('close_panel_window');
    expect(toasts()).toEqual([]);
  });
});

describe('AccountTab when signed out', () => {
  it.each<[string, () => unknown, string[]]>([
    ['the browser opens', () => null, []],
    ['the browser does not open', () => { throw new Error('no opener'); }, ['Unable to open sign in flow.']],
  ])('offers sign-in: %s', async (_name, answer, expected) => {
    bridge.on('get_auth_state', () => ({ isAuthenticated: false, token: null }));
    bridge.on('sign_in', answer);
    await mount();
    expect(screen.queryByRole('button', { name: 'Sign out' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await act(() => flush(10));
    expect(bridge.commands().filter((c) => c === 'sign_in')).toHaveLength(1);
    expect(toasts()).toEqual(expected);
  });
});

describe('AccountTab replay of the welcome screen', () => {
  it('is busy while the restart runs and ignores a second click', async () => {
    const answer = deferred();
    const restart = vi.fn(() => answer.promise as Promise<boolean>);
    await mount(restart);
    const button = () => screen.getByRole('button', { name: /Replay welcome screen|Opening/ }) as HTMLButtonElement;
    fireEvent.click(button());
    fireEvent.click(button());
    expect(restart).toHaveBeenCalledTimes(1);
    expect(captured).toEqual(['settings.restart_tutorial_clicked']);
    expect(button().textContent).toBe('Opening...');
    expect(button().disabled).toBe(true);
    await act(async () => {
      answer.resolve(true);
      await flush(10);
    });
    expect(button().textContent).toBe('Replay welcome screen');
    expect(button().disabled).toBe(false);
  });

  it.each<[string, () => Promise<boolean>, string[]]>([
    ['reopened', async () => true, []],
    ['refused', async () => false, ['Unable to open the welcome screen right now.']],
    ['thrown', async () => { throw new Error('store gone'); }, ['Unable to open the welcome screen right now.']],
  ])('restart %s', async (_name, restart, expected) => {
    await mount(restart);
    fireEvent.click(screen.getByRole('button', { name: 'Replay welcome screen' }));
    await act(() => flush(10));
    expect(toasts()).toEqual(expected);
  });
});

describe('ConfirmResetModal', () => {
  it.each<[boolean, boolean]>([
    [true, true],
    [false, false],
  ])('Escape with closeOnEscape %s closes it: %s', (closeOnEscape, closes) => {
    const onClose = vi.fn();
    render(
      <ConfirmResetModal isOpen onClose={onClose} onConfirm={() => {}} title="T" message="M" closeOnEscape={closeOnEscape} />,
    );
    // fireEvent answers false when a listener took the key (prevented its default).
    const passedOn = fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.keyDown(document, { key: 'Enter' });
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
    // A dialog that closes on Escape takes the key, so the panel under it
    // stays open until the next Escape; one that may not close passes it on.
    expect(passedOn).toBe(!closes);
  });

  it('closes on Escape in the account tab and gives the page its scrolling back', async () => {
    document.body.style.overflow = 'auto';
    await mount();
    fireEvent.click(signOutButton());
    expect(document.body.style.overflow).toBe('hidden');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.body.style.overflow).toBe('auto');
    expect(bridge.commands()).not.toContain('sign_out');
    document.body.style.overflow = '';
  });
});
