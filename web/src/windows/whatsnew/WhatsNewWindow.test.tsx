import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../../i18n/i18n';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { hasSeenWhatsNew, WHATS_NEW_EDITION, WHATS_NEW_KEY } from './whatsNewMarker';
import { WhatsNewWindow } from './WhatsNewWindow';

let bridge: FakeBridge;
beforeEach(async () => {
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en' });
  localStorage.clear();
  bridge = installFakeBridge('whatsnew');
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('the what is new marker', () => {
  it.each<[string, string | null | Error, boolean]>([
    ['nothing stored', null, false],
    ['an older edition', 'dictation-2026-06', false],
    ['the current edition', WHATS_NEW_EDITION, true],
    ['unreadable storage', new Error('storage disabled'), true],
  ])('%s counts as seen: %s', (_name, stored, seen) => {
    if (stored instanceof Error) {
      vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
        throw stored;
      });
    } else if (stored !== null) {
      localStorage.setItem(WHATS_NEW_KEY, stored);
    }
    expect(hasSeenWhatsNew()).toBe(seen);
  });
});

describe('WhatsNewWindow', () => {
  it('marks the edition seen as soon as it shows', async () => {
    render(<WhatsNewWindow />);
    await act(() => flush());
    expect(localStorage.getItem(WHATS_NEW_KEY)).toBe(WHATS_NEW_EDITION);
    expect(screen.getByText('Practice: rehearse out loud')).toBeTruthy();
  });

  it('"Try it" opens Practice and then closes; a failure keeps it open', async () => {
    render(<WhatsNewWindow />);
    await act(async () => {
      screen.getByText('Try it').click();
      await flush();
    });
    expect(bridge.commands().filter((c) => c.includes('window'))).toEqual(['open_practice_window', 'close_whats_new_window']);

    bridge.calls.length = 0;
    bridge.on('open_practice_window', () => {
      throw new Error('no practice');
    });
    await act(async () => {
      screen.getByText('Try it').click();
      await flush();
    });
    expect(bridge.commands()).not.toContain('close_whats_new_window');
  });

  it('opens the changelog through the system opener', async () => {
    render(<WhatsNewWindow />);
    await act(async () => {
      screen.getByText('See all updates').click();
      await flush();
    });
    expect(bridge.calls.find((c) => c.cmd === 'open_external')?.args).toEqual({ url: 'https://vorn.app/changelog' });
  });
});
