import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../../i18n/i18n';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { CHECK_TIMEOUT_MS } from './UpdateComponent';
import { UpdateWindowRoute } from './UpdateWindowRoute';

let bridge: FakeBridge;
const AVAILABLE = { available: true, version: '1.4.0', body: 'Line one\nLine two\nLine three\nLine four <b>bold</b>' };

beforeEach(async () => {
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en' });
  vi.useFakeTimers();
  bridge = installFakeBridge('update');
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
});

async function settle(ms = 0) {
  await act(async () => {
    await flush(20);
    if (ms > 0) vi.advanceTimersByTime(ms);
    await flush(20);
  });
}

const emitted = () =>
  bridge.calls.filter((c) => c.cmd === 'plugin:event|emit').map((c) => String(c.args.event));

/** An install that stays pending until `finish` is called with an error text, or null for success. */
function pendingInstall() {
  let finish: (error: string | null) => void = () => undefined;
  bridge.on(
    'install_update',
    () =>
      new Promise((resolve, reject) => {
        finish = (error) => (error === null ? resolve(null) : reject(new Error(error)));
      }),
  );
  return (error: string | null) => finish(error);
}

async function prompt() {
  bridge.on('check_for_update', () => AVAILABLE);
  render(<UpdateWindowRoute />);
  await settle();
  return screen.getByRole('button', { name: /Download update/ });
}

describe('UpdateWindowRoute', () => {
  it('with no update says so at once and draws nothing', async () => {
    bridge.on('check_for_update', () => ({ available: false, version: null, body: null }));
    const { container } = render(<UpdateWindowRoute />);
    await settle();
    expect(emitted()).toEqual(['update:onboarding-complete']);
    expect(bridge.commands()).not.toContain('show_update_window');
    expect(container.innerHTML).toBe('');
  });

  it('with an update tells the onboarding, shows itself and the card; notes stay plain text, three lines', async () => {
    await prompt();
    expect(emitted()).toEqual(['update:found']);
    expect(bridge.commands()).toContain('show_update_window');
    expect(screen.getByText('Vorn v1.4.0 available')).toBeTruthy();
    const notes = document.querySelector('[data-role="release-notes"]') as HTMLElement;
    expect(notes.textContent).toBe('Line one\nLine two\nLine three');
    expect(notes.querySelector('b')).toBeNull();
  });

  it('ignores a check that answers after the time limit', async () => {
    bridge.on('check_for_update', () => new Promise((resolve) => setTimeout(() => resolve(AVAILABLE), 7_500)));
    const { container } = render(<UpdateWindowRoute />);
    await settle(CHECK_TIMEOUT_MS - 1);
    expect(emitted()).toEqual([]);
    await settle(1);
    expect(emitted()).toEqual(['update:onboarding-complete']);
    await settle(1_000);
    expect(emitted()).toEqual(['update:onboarding-complete']);
    expect(bridge.commands()).not.toContain('show_update_window');
    expect(container.innerHTML).toBe('');
  });

  it('starts one install for two clicks and shows its progress only once it is requested', async () => {
    const finish = pendingInstall();
    const button = await prompt();
    act(() => bridge.deliver('update:progress', { percent: 40 }));
    await settle();
    expect(screen.queryByRole('progressbar')).toBeNull();
    fireEvent.click(button);
    fireEvent.click(button);
    await settle();
    expect(bridge.commands().filter((c) => c === 'install_update')).toHaveLength(1);
    act(() => bridge.deliver('update:progress', { percent: 30 }));
    await settle();
    expect(screen.getByText('Downloading... 30%')).toBeTruthy();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('30');
    act(() => bridge.deliver('update:ready'));
    await settle();
    expect(screen.getByText('Installing…')).toBeTruthy();
    finish(null);
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['write failed: No Space Left On Device', 'Not enough disk space to install the update. Free up some space and try again.'],
    ['Not enough space on the disk', 'Not enough disk space to install the update. Free up some space and try again.'],
    ['Update signature verification failed', 'The update failed. Please try again.'],
    [
      'Vorn cannot update itself in /usr/lib/vorn: install the new version the way this copy was installed',
      'This copy of Vorn cannot update itself. Install the new version the way you installed this one.',
    ],
  ])('after "%s" shows "%s", lets the user retry or continue without updating', async (failure, shown) => {
    const finish = pendingInstall();
    const button = await prompt();
    fireEvent.click(button);
    await settle();
    finish(failure);
    await settle();
    expect(screen.getAllByText(shown).length).toBeGreaterThanOrEqual(1);
    expect(screen.getByText('Update Error')).toBeTruthy();
    expect(screen.queryByText('Unknown Error')).toBeNull();
    expect(screen.getByRole('button', { name: /Download update/ }).hasAttribute('disabled')).toBe(false);
    // The guard is released: a second click installs again.
    fireEvent.click(screen.getByRole('button', { name: /Download update/ }));
    await settle();
    expect(bridge.commands().filter((c) => c === 'install_update')).toHaveLength(2);
    expect(screen.queryByRole('button', { name: 'Continue without updating' })).toBeNull();
    finish(failure);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Continue without updating' }));
    await settle();
    expect(emitted()).toEqual(['update:found', 'update:onboarding-complete']);
  });
});
