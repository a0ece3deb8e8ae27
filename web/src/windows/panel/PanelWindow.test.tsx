import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../../i18n/i18n';
import { UpdaterService } from '../../shell/services/updater';
import { ToastProvider } from '../../shell/toast/ToastProvider';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { LAST_TAB_KEY, PanelWindow } from './PanelWindow';
import { bugReportUrl, feedbackMailUrl } from './SettingsTab';

let bridge: FakeBridge;
beforeEach(async () => {
  Element.prototype.scrollIntoView ??= () => {};
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en', enableNotifications: true });
  localStorage.clear();
  bridge = installFakeBridge('panel');
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
});

async function mount(onClose?: () => void) {
  const view = render(
    <ToastProvider>
      <PanelWindow {...(onClose ? { onClose } : {})} />
    </ToastProvider>,
  );
  await act(() => flush(20));
  return view;
}

const shownTab = (container: HTMLElement) => container.querySelector('[data-tab]')?.getAttribute('data-tab');

describe('PanelWindow', () => {
  it.each<[string | null, string]>([
    [null, 'settings'],
    ['styles', 'styles'],
    ['account', 'account'],
    ['gone-tab', 'settings'],
  ])('stored tab %j opens on %s', async (stored, tab) => {
    if (stored !== null) localStorage.setItem(LAST_TAB_KEY, stored);
    const { container } = await mount();
    expect(shownTab(container)).toBe(tab);
    expect(container.querySelector('[data-saved]') !== null).toBe(tab !== 'account');
  });

  it('remembers the chosen tab', async () => {
    const { container } = await mount();
    await act(async () => {
      screen.getByRole('button', { name: 'Account' }).click();
      await flush();
    });
    expect(shownTab(container)).toBe('account');
    expect(localStorage.getItem(LAST_TAB_KEY)).toBe('account');
    expect(screen.getByRole('button', { name: 'Account' }).getAttribute('aria-current')).toBe('page');
  });

  it('closes by its own button and by Escape', async () => {
    const onClose = vi.fn();
    const { container } = await mount(onClose);
    (container.querySelector('[data-action="panel-close"]') as HTMLElement).click();
    expect(onClose).toHaveBeenCalledTimes(1);
    // Escape closes it once the key is released.
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyUp(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.keyDown(window, { key: 'Enter' });
    fireEvent.keyUp(window, { key: 'Enter' });
    // A release without its press here (the press closed another window) does nothing.
    fireEvent.keyUp(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('lets Escape close an open dialog first, and the panel on the next Escape', async () => {
    const onClose = vi.fn();
    await mount(onClose);
    await act(async () => {
      screen.getByRole('button', { name: /Restore defaults/ }).click();
      await flush();
    });
    expect(screen.queryByRole('dialog')).not.toBeNull();
    await act(async () => {
      fireEvent.keyDown(document, { key: 'Escape' });
      await flush();
      fireEvent.keyUp(document, { key: 'Escape' });
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.keyUp(document, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('leaves an Escape that a field used to the field', async () => {
    const onClose = vi.fn();
    await mount(onClose);
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    event.preventDefault();
    window.dispatchEvent(event);
    fireEvent.keyUp(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('SettingsTab', () => {
  const button = (container: HTMLElement, action: string) =>
    container.querySelector<HTMLButtonElement>(`[data-action="${action}"]`);

  it('hides the notch row on a screen without a notch and offers an upload when no resume is known', async () => {
    bridge.on('get_resume_status', () => {
      throw new Error('get_resume_status is not available yet');
    });
    const { container } = await mount();
    expect(screen.queryByText('Notification style')).toBeNull();
    expect(button(container, 'resume-upload')?.textContent).toBe('Upload resume');
  });

  it('walks the update row from check to download and follows its progress', async () => {
    let answer = { available: false, version: null as string | null, body: null };
    bridge.on('check_for_update', () => answer);
    bridge.on('install_update', () => new Promise(() => undefined));
    const { container } = await mount();
    const row = () => button(container, 'check-updates') ?? button(container, 'download-update');
    expect(row()?.textContent).toBe('Check for updates');
    expect(container.textContent).toContain('Automatically check for and install updates');

    await act(async () => {
      row()?.click();
      await flush();
    });
    expect(container.textContent).toContain('Your app is up to date.');
    expect(row()?.textContent).toBe('Check for updates');

    answer = { available: true, version: '2.1.0', body: null };
    await act(async () => {
      row()?.click();
      await flush();
    });
    expect(container.textContent).toContain('Update available: v2.1.0');
    expect(row()?.textContent).toBe('Download Update');

    await act(async () => {
      row()?.click();
      await flush();
    });
    expect(container.textContent).toContain('Starting download…');
    await act(async () => {
      bridge.deliver('update:progress', { percent: 41.6 });
      await flush();
    });
    expect(row()?.textContent).toBe('Downloading... 42%');
    expect(row()?.disabled).toBe(true);
    await act(async () => {
      bridge.deliver('update:ready');
      await flush();
    });
    expect(container.textContent).toContain('Update installed. Please restart to apply.');
  });

  it('shows a failed check as its error', async () => {
    bridge.on('check_for_update', () => {
      throw new Error('feed unreachable');
    });
    const { container } = await mount();
    await act(async () => {
      button(container, 'check-updates')?.click();
      await flush();
    });
    expect(container.textContent).toContain('feed unreachable');
  });

  it('keeps one progress and one ready subscription across language changes', async () => {
    await loadLanguage('de');
    const live = { progress: 0, ready: 0 };
    vi.spyOn(UpdaterService, 'onProgress').mockImplementation(async () => {
      live.progress += 1;
      return () => (live.progress -= 1);
    });
    vi.spyOn(UpdaterService, 'onReady').mockImplementation(async () => {
      live.ready += 1;
      return () => (live.ready -= 1);
    });
    const view = await mount();
    for (const language of ['de', 'en', 'de'] as const) {
      await act(async () => {
        useSettingsStore.setState({ appLanguage: language });
        await flush(20);
      });
    }
    expect(live).toEqual({ progress: 1, ready: 1 });
    view.unmount();
    expect(live).toEqual({ progress: 0, ready: 0 });
    vi.restoreAllMocks();
  });

  it('builds the bug report and feedback addresses', () => {
    const bug = new URL(bugReportUrl());
    expect(bug.origin + bug.pathname).toBe('https://vorn.app/issues/new');
    expect(bug.searchParams.get('title')).toBe('[Bug] ');
    expect(bug.searchParams.get('labels')).toBe('bug');
    expect(bug.searchParams.get('body')?.split('\n').slice(0, 3)).toEqual(['## Describe the bug', '', '## Steps to reproduce']);
    const mail = feedbackMailUrl();
    expect(mail.startsWith('mailto:support@vorn.app?subject=%5BVorn%5D%20Feedback&body=Hi%20Vorn%20team%2C%0A')).toBe(true);
  });

  it('resets, then puts the language back to English', async () => {
    useSettingsStore.setState({ appLanguage: 'de' });
    const { container } = await mount();
    await act(async () => {
      button(container, 'reset-settings')?.click();
      await flush();
    });
    await act(async () => {
      button(container, 'confirm')?.click();
      await flush(20);
    });
    expect(useSettingsStore.getState().appLanguage).toBe('en');
    expect(container.ownerDocument.body.textContent).toContain('Settings reset to defaults.');
  });

  it('tells the user, in their language, which damaged settings file was set aside', async () => {
    const { container } = await mount();
    expect(container.querySelector('[data-view="set-aside-notice"]')).toBeNull();
    cleanup();
    bridge.on('get_settings', () => ({ setAsideFiles: [{ file: 'vorn-settings.json', movedTo: 'vorn-settings.json.damaged-20270102T030405Z' }] }));
    await mount();
    expect(screen.getByRole('status').textContent).toBe(
      'Some of your saved settings could not be read. Vorn kept the damaged file as vorn-settings.json.damaged-20270102T030405Z and uses the default values where needed.',
    );
  });
});
