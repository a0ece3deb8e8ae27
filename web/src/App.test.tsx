import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import html from '../index.html?raw';
import App, { preloadWindow } from './App';
import { NotAvailableView } from './components/NotAvailableView';
import { firstLanguage } from './app/boot';
import { log } from './shell/frontendLog';
import { matchRoute, preloadView, RootSwitch } from './app/RootSwitch';
import { routeFlags } from './shell/routeFlags';
import { ToastProvider } from './shell/toast/ToastProvider';
import { NOTES_CLEANUP_INTERVAL_MS, settingsFromSyncMessage } from './app/useAppInit';
import { UPDATE_GUARD_MS } from './windows/onboarding/LoadingScreen';
import { WHATS_NEW_EDITION, WHATS_NEW_KEY } from './windows/whatsnew/whatsNewMarker';
import { SETTINGS_STORAGE_KEY, useSettingsStore } from './stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from './test/fakeBridge';

// As the page's start does before its first render: the views' chunks are in.
beforeAll(async () => {
  await Promise.all([preloadWindow(routeFlags('')), preloadView(routeFlags('')), preloadView(routeFlags('#/panel'))]);
});

describe('pre-paint scripts of index.html', () => {
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1] ?? '');

  function runScripts(storage: Record<string, string>, prefersDark = false) {
    localStorage.clear();
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: prefersDark && q.includes('dark') }));
    const root = document.documentElement;
    root.className = '';
    root.removeAttribute('data-theme');
    root.dir = 'rtl';
    for (const code of scripts) new Function(code)();
    vi.unstubAllGlobals();
    return { dark: root.classList.contains('dark'), theme: root.getAttribute('data-theme'), dir: root.dir };
  }

  it('holds exactly the two scripts', () => expect(scripts).toHaveLength(2));

  it.each<[string, Record<string, string>, boolean, { dark: boolean; theme: string | null; dir: string }]>([
    ['nothing stored', {}, false, { dark: false, theme: 'light', dir: 'ltr' }],
    ['theme dark', { theme: 'dark' }, false, { dark: true, theme: 'dark', dir: 'ltr' }],
    ['theme system on a dark system', { theme: 'system' }, true, { dark: true, theme: 'dark', dir: 'ltr' }],
    ['theme system on a light system', { theme: 'system' }, false, { dark: false, theme: 'light', dir: 'ltr' }],
    ['Persian', { [SETTINGS_STORAGE_KEY]: '{"appLanguage":"fa"}' }, false, { dark: false, theme: 'light', dir: 'rtl' }],
    // Arabic turns right to left only when the translation hook runs.
    ['Arabic', { [SETTINGS_STORAGE_KEY]: '{"appLanguage":"ar"}' }, false, { dark: false, theme: 'light', dir: 'ltr' }],
    // The direction set before stays.
    ['unreadable settings', { [SETTINGS_STORAGE_KEY]: '{oops' }, false, { dark: false, theme: 'light', dir: 'rtl' }],
  ])('%s', (_name, storage, prefersDark, expected) => {
    expect(runScripts(storage, prefersDark)).toEqual(expected);
  });
});

describe('firstLanguage', () => {
  it.each<[string | null, string]>([
    [null, 'en'],
    ['{"appLanguage":"de"}', 'de'],
    ['{"appLanguage":"fa"}', 'fa'],
    ['{"appLanguage":"klingon"}', 'en'],
    ['{"appLanguage":7}', 'en'],
    ['null', 'en'],
    ['not json', 'en'],
  ])('stored %j starts in %j', (stored, language) => {
    expect(firstLanguage({ getItem: () => stored })).toBe(language);
  });
});

describe('RootSwitch', () => {
  it.each<[string, string]>([
    ['', 'hub'],
    ['#/', 'hub'],
    ['#/unknown', 'hub'],
    ['#/notch', 'notch'],
    ['#/input', 'input'],
    ['#listen', 'listen'],
    ['#/listen', 'listen'],
    ['#/help', 'help'],
    ['#/panel', 'panel'],
    ['#/notes', 'notes'],
    ['#/practice', 'practice'],
    ['#/hubbrightness', 'hubbrightness'],
    ['#/auth', 'auth'],
    ['#/permissions', 'permissions'],
    ['#/update', 'update'],
    ['#/whatsnew', 'whatsnew'],
    ['#/detached-note?noteId=n1', 'detached-note'],
  ])('%j shows the view %s', (hash, view) => {
    expect(matchRoute(routeFlags(hash)).view).toBe(view);
  });

  it.each<[string, boolean]>([
    ['#/listen', true],
    ['#/help', true],
    ['#/auth', false],
    ['#/notch', false],
    ['', true],
  ])('%j has an error toast: %s', (hash, toast) => {
    expect(matchRoute(routeFlags(hash)).errorToast).toBe(toast);
  });

  describe('rendered', () => {
    beforeEach(() => installFakeBridge('help'));
    afterEach(() => {
      cleanup();
      removeFakeBridge();
    });

    it('shows the detached note error without a note id', () => {
      useSettingsStore.setState({ appLanguage: 'fr' });
      render(<RootSwitch flags={routeFlags('#/detached-note')} isDragging={false} />);
      expect(screen.getByText('Erreur')).toBeTruthy();
      expect(screen.getByText('ID de note manquant')).toBeTruthy();
    });

    it('shows the account section in the panel', async () => {
      useSettingsStore.setState({ appLanguage: 'fr' });
      localStorage.setItem('panel-last-tab', 'account');
      const { container } = render(
        <ToastProvider>
          <RootSwitch flags={routeFlags('#/panel')} isDragging={false} />
        </ToastProvider>,
      );
      await act(() => flush());
      const panel = container.querySelector('[data-view="panel"]');
      expect(panel?.textContent).toContain('Compte');
      expect(panel?.textContent).toContain("Revoir l'écran d'accueil");
    });

    it('names the window whose view is not there yet', () => {
      // Every route has its view now; the stand-in is still what a missing one shows.
      useSettingsStore.setState({ appLanguage: 'fr' });
      const { container } = render(<NotAvailableView view="update" titleKey="update_title" />);
      expect(container.querySelector('[data-view="update"]')?.textContent).toContain('Pas encore disponible');
    });
  });
});

describe('settingsFromSyncMessage', () => {
  it.each<[unknown, unknown]>([
    [{ type: 'language-change', language: 'de' }, { appLanguage: 'de' }],
    [{ type: 'language-change', language: 'xx' }, { appLanguage: 'en' }],
    [{ type: 'language-change' }, null],
    [
      { type: 'shortcuts-change', shortcuts: { shortcutListen: 'Alt+L', unknown: 'x', shortcutHide: 3 } },
      { shortcutListen: 'Alt+L' },
    ],
    [{ type: 'shortcuts-change', shortcuts: 'nope' }, null],
    [{ type: 'listen-speed-mode-change', listenSpeedMode: 'accurate' }, { listenSpeedMode: 'accurate' }],
    [{ type: 'other' }, null],
    ['text', null],
  ])('%j changes %j', (message, fields) => {
    expect(settingsFromSyncMessage(message)).toEqual(fields);
  });
});

const SCREEN = {
  name: 'Xvfb',
  position: { x: 0, y: 0 },
  size: { width: 1920, height: 1080 },
  scaleFactor: 1,
  workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } },
};

const onboardingLines = () =>
  log
    .getRecentLogs(1000)
    .map((e) => e.message)
    .filter((m) => m.includes('LoadingScreen') || m.startsWith('✅') || m.startsWith('⏭️'));

describe('App', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.clear();
    bridge = installFakeBridge('main');
    bridge.on('plugin:window|current_monitor', () => SCREEN);
    bridge.on('get_tutorial_status', () => ({ required: false, firstRun: false }));
    bridge.on('get_permissions_status', () => ({ screen: 'granted', accessibility: 'granted', platform: 'linux' }));
    bridge.on('get_microphone_status', () => 'granted');
    window.location.hash = '';
  });
  afterEach(() => {
    cleanup();
    removeFakeBridge();
    vi.useRealTimers();
  });

  it('cleans old notes at start and every hour with the retention of that hour', async () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ autoDeleteDays: 7 }));
    render(<App />);
    await act(() => flush());
    useSettingsStore.setState({ autoDeleteDays: 30 });
    await act(async () => {
      vi.advanceTimersByTime(NOTES_CLEANUP_INTERVAL_MS);
      await flush();
    });
    const cleanups = bridge.calls.filter((c) => c.cmd === 'cleanup_old_notes').map((c) => c.args);
    expect(cleanups).toEqual([{ autoDeleteDays: 7 }, { autoDeleteDays: 30 }]);
  });

  it('opens no what is new window for whoever saw the current edition', async () => {
    localStorage.setItem(WHATS_NEW_KEY, WHATS_NEW_EDITION);
    bridge.on('get_auth_state', () => ({ isAuthenticated: true, token: 't' }));
    const { container } = render(<App />);
    await act(() => flush(40));
    await act(async () => {
      vi.advanceTimersByTime(UPDATE_GUARD_MS);
      await flush(20);
    });
    expect(container.querySelector('[data-view="hub"]')).not.toBeNull();
    expect(bridge.commands()).not.toContain('open_whats_new_window');
  });

  it('cancels the page context menu', async () => {
    render(<App />);
    await act(() => flush());
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });

  it.each<[string, number]>([
    ['Linux x86_64', 420],
    ['MacIntel', 468],
  ])('on %s, covers the screen while loading, then becomes the %d x 58 HUB, centred', async (platform, width) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    bridge.on('get_auth_state', () => ({ isAuthenticated: true, token: 't' }));
    log.clearLogs();
    const { container } = render(<App />);
    await act(() => flush(40));
    // The update step ends by its guard: no update window answers here.
    await act(async () => {
      vi.advanceTimersByTime(UPDATE_GUARD_MS);
      await flush(20);
    });
    await act(async () => {
      vi.advanceTimersByTime(0);
      await flush(20);
    });
    const windowCalls = bridge.calls
      .filter((c) => c.cmd.startsWith('plugin:window|'))
      .map((c) => [c.cmd.slice('plugin:window|'.length), c.args]);
    expect(windowCalls).toEqual([
      ['current_monitor', {}],
      ['set_size', { width: 1920, height: 1080, physical: true }],
      ['set_position', { x: 0, y: 0, physical: true }],
      ['hide', {}],
      ['hide', {}],
      ['set_size', { width, height: 58 }],
      ['center', {}],
      ['show', {}],
    ]);
    expect(onboardingLines()).toEqual([
      '📍 LoadingScreen step: loading',
      '✅ Window resized to screen size (1920×1080)',
      '📍 LoadingScreen step: update',
      '✅ Hid main window for step-window family',
      '✅ Opened update window',
      '[LoadingScreen] ⏱️ Update check timed out, continuing to app',
      '📍 LoadingScreen step: done',
      `✅ Window resized to HUD size (${width}×58) and centered (hidden)`,
      '✅ Window shown after HUB paint',
    ]);
    expect(container.querySelector('[data-view="hub"]')).not.toBeNull();
    expect(bridge.commands()).not.toContain('open_auth_window');
    // A returning user who has not seen the current edition gets it once the HUB is up.
    expect(bridge.commands().filter((c) => c === 'open_whats_new_window')).toHaveLength(1);
    vi.restoreAllMocks();
  });

  it('signs in through the window "auth" and goes back to it on sign-out', async () => {
    let signedIn = false;
    bridge.on('get_auth_state', () => ({ isAuthenticated: signedIn, token: signedIn ? 't' : null }));
    const windowCalls = () =>
      bridge
        .commands()
        .filter((c) => ['plugin:window|hide', 'plugin:window|show', 'open_auth_window', 'close_auth_window'].includes(c));
    log.clearLogs();
    const { container } = render(<App />);
    const hub = () => container.querySelector('[data-view="hub"]');
    await act(() => flush(10));

    expect(windowCalls()).toEqual(['plugin:window|hide', 'open_auth_window']);
    expect(hub()).toBeNull();
    expect(onboardingLines()).toEqual([
      '📍 LoadingScreen step: loading',
      // The cover is done while the initial check asks for the tutorial status.
      '✅ Window resized to screen size (1920×1080)',
      '[LoadingScreen] 🔐 Not authenticated, showing sign-in',
      '📍 LoadingScreen step: auth',
      '✅ Hid main window for step-window family',
      '✅ Opened auth window',
    ]);

    // The deep link stored a token: every window hears it and asks again.
    signedIn = true;
    await act(async () => {
      bridge.deliver('auth:callback-success', { token: 't' });
      await flush(10);
    });
    // "main" comes back at the HUB's size once the update step is over and the HUB has painted.
    await act(async () => {
      vi.advanceTimersByTime(UPDATE_GUARD_MS);
      await flush(10);
    });
    await act(async () => {
      vi.advanceTimersByTime(0);
      await flush(10);
    });
    expect(windowCalls()).toEqual([
      'plugin:window|hide',
      'open_auth_window',
      'close_auth_window',
      'plugin:window|hide',
      'plugin:window|hide',
      'plugin:window|show',
    ]);
    expect(hub()).not.toBeNull();
    expect(onboardingLines().slice(6)).toEqual([
      '[LoadingScreen] ✅ Auth resolved while on auth step, continuing',
      '📍 LoadingScreen step: update',
      '✅ Hid main window for step-window family',
      '✅ Opened update window',
      '[LoadingScreen] ⏱️ Update check timed out, continuing to app',
      '📍 LoadingScreen step: done',
      '✅ Window resized to HUD size (420×58) and centered (hidden)',
      '✅ Window shown after HUB paint',
    ]);

    signedIn = false;
    await act(async () => {
      bridge.deliver('auth:signed-out');
      await flush(10);
    });
    expect(hub()).toBeNull();
    expect(windowCalls().slice(6)).toEqual(['plugin:window|hide', 'open_auth_window']);
  });
});
