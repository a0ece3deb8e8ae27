import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { useSettingsStore } from '../../stores/settingsStore';
import { AuthComponent } from './AuthComponent';
import { loadLanguage } from '../../i18n/i18n';

let bridge: FakeBridge;
beforeEach(async () => {
  await loadLanguage('en');
  vi.useFakeTimers();
  useSettingsStore.setState({ appLanguage: 'en' });
  bridge = installFakeBridge('auth');
  bridge.on('get_auth_state', () => ({ isAuthenticated: false, token: null }));
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await flush();
  });
}
const button = () => screen.getAllByRole('button')[0] as HTMLButtonElement;

describe('AuthComponent', () => {
  it('waits, offers a retry after 8 s and gives up after 30 s', async () => {
    render(<AuthComponent />);
    await act(() => flush());
    fireEvent.click(button());
    await act(() => flush());
    expect(button().textContent).toBe('Waiting for browser…');
    expect(button().disabled).toBe(true);
    expect(screen.queryByText('Try again')).toBeNull();

    await advance(8000);
    fireEvent.click(screen.getByText('Try again'));
    await act(() => flush());
    expect(bridge.commands().filter((c) => c === 'sign_in')).toHaveLength(2);
    // The retry restarted both timers.
    await advance(7999);
    expect(screen.queryByText('Try again')).toBeNull();
    await advance(22_000);
    expect(button().textContent).toBe('Waiting for browser…');
    await advance(1);
    expect(button().textContent).toBe('Sign in');
    expect(button().disabled).toBe(false);
    expect(screen.queryByText('Try again')).toBeNull();
  });

  it.each<[string, () => unknown, string]>([
    ['the browser does not open', () => { throw new Error('no opener'); }, 'Could not open the browser. Try again.'],
    ['sign_in never answers', () => new Promise(() => {}), 'Could not open the browser. Try again.'],
  ])('shows the open failure when %s', async (_name, answer, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.on('sign_in', answer);
    render(<AuthComponent />);
    await act(() => flush());
    fireEvent.click(button());
    await advance(10_000);
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(button().textContent).toBe('Sign in');
  });

  it('ignores a second click while sign_in is pending', async () => {
    bridge.on('sign_in', () => new Promise(() => {}));
    render(<AuthComponent />);
    await act(() => flush());
    fireEvent.click(button());
    fireEvent.click(button());
    await act(() => flush());
    expect(bridge.commands().filter((c) => c === 'sign_in')).toHaveLength(1);
  });

  it.each<[string, string]>([
    ["Token ou code manquant dans l'URL", "Could not confirm sign-in. Please try again. (Token ou code manquant dans l'URL)"],
    ['error sending request: operation timed out', 'Unable to connect right now. Check your internet connection.'],
  ])('shows the callback error %j as %j', async (reason, text) => {
    render(<AuthComponent />);
    await act(async () => {
      await flush();
      bridge.deliver('auth:callback-error', reason);
      await flush();
    });
    expect(screen.getByRole('alert').textContent).toBe(text);
  });
});
