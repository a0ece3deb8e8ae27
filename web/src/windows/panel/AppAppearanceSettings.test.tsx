import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { loadLanguage } from '../../i18n/i18n';
import type { DockPreferences } from '../../shell/services/dockIcon';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { AppAppearanceSettings } from './AppAppearanceSettings';

const DEFAULTS: DockPreferences = { visible: true, iconPng: null, iconStyle: 'classic', animateListen: true };
const CUSTOM: DockPreferences = { ...DEFAULTS, iconPng: 'iVBORw0KGgo=' };

let bridge: FakeBridge;
beforeEach(async () => {
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en' });
  bridge = installFakeBridge('panel');
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
});

async function mount(platform: string, prefs: DockPreferences = DEFAULTS) {
  bridge.on('get_platform', () => platform).on('get_dock_preferences', () => prefs);
  const view = render(<AppAppearanceSettings bare />);
  await act(() => flush(10));
  return view.container;
}

const q = (root: HTMLElement, selector: string) => root.querySelector<HTMLButtonElement>(selector);
const dockCalls = () => bridge.calls.filter((c) => c.cmd.includes('dock'));

async function click(element: HTMLElement | null) {
  await act(async () => {
    element?.click();
    await flush(10);
  });
}

describe('AppAppearanceSettings layout', () => {
  it.each<[string, { title: string; style: boolean; animate: boolean; formats: string }]>([
    ['macos', { title: 'macOS Dock', style: true, animate: true, formats: 'The Dock name remains Vorn.' }],
    ['windows', { title: 'Windows taskbar', style: false, animate: false, formats: 'Existing names remain unchanged.' }],
    ['linux', { title: 'Taskbar', style: false, animate: false, formats: 'Existing names remain unchanged.' }],
  ])('%s', async (platform, expected) => {
    const root = await mount(platform);
    expect(root.querySelector('h3')?.textContent).toBe(expected.title);
    expect(!!root.querySelector('[role=radiogroup]')).toBe(expected.style);
    expect(!!root.querySelector('#app-dock-animate')).toBe(expected.animate);
    expect(root.querySelector('[data-formats]')?.textContent).toContain(expected.formats);
    expect(q(root, '#app-taskbar-visible')?.getAttribute('aria-checked')).toBe('true');
    expect(q(root, '[data-action=app-icon-reset]')?.disabled).toBe(true);
    if (platform === 'linux') {
      expect(root.textContent).not.toContain('Windows');
      expect(root.textContent).toContain('Show in taskbar');
    }
  });

  it('renders nothing and calls no Dock command on an unknown platform', async () => {
    const root = await mount('plan9');
    expect(root.innerHTML).toBe('');
    expect(dockCalls()).toEqual([]);
  });

  it('with a custom icon: preview, reset enabled, no style checked, animation switch disabled', async () => {
    const root = await mount('macos', CUSTOM);
    expect(root.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,' + CUSTOM.iconPng);
    expect(q(root, '[data-action=app-icon-reset]')?.disabled).toBe(false);
    expect([...root.querySelectorAll('[role=radio]')].map((r) => r.getAttribute('aria-checked'))).toEqual(['false', 'false']);
    expect(q(root, '#app-dock-animate')?.disabled).toBe(true);
    // A style stores the style; the core answers with the icon kept.
    bridge.on('update_dock_preferences', (args) => ({ ...CUSTOM, iconStyle: args.iconStyle }));
    await click(q(root, '[data-action=app-dock-style-night]'));
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'update_dock_preferences', args: { iconStyle: 'night' } });
    expect(root.querySelector('img')).not.toBeNull();
  });
});

describe('AppAppearanceSettings actions', () => {
  it('sends one key per action and shows what the core answered', async () => {
    const root = await mount('linux');
    bridge.on('update_dock_preferences', (args) => ({ ...DEFAULTS, visible: args.visible as boolean }));
    await click(q(root, '#app-taskbar-visible'));
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'update_dock_preferences', args: { visible: false } });
    expect(q(root, '#app-taskbar-visible')?.getAttribute('aria-checked')).toBe('false');
  });

  it('keeps the field group disabled while an action runs, so a second click does nothing', async () => {
    const root = await mount('linux');
    let release: (value: DockPreferences) => void = () => {};
    bridge.on('update_dock_preferences', () => new Promise<DockPreferences>((resolve) => (release = resolve)));
    await click(q(root, '#app-taskbar-visible'));
    expect(root.querySelector('fieldset')?.disabled).toBe(true);
    await click(q(root, '#app-taskbar-visible'));
    expect(bridge.calls.filter((c) => c.cmd === 'update_dock_preferences')).toHaveLength(1);
    await act(async () => {
      release({ ...DEFAULTS, visible: false });
      await flush(10);
    });
    expect(root.querySelector('fieldset')?.disabled).toBe(false);
  });

  it('chooses a picture through the file dialog; a cancelled dialog calls nothing else', async () => {
    const root = await mount('linux');
    bridge.on('plugin:dialog|open', () => null);
    await click(q(root, '[data-action=app-icon-choose]'));
    expect(bridge.calls.at(-1)).toEqual({
      cmd: 'plugin:dialog|open',
      args: { multiple: false, filters: [{ name: 'PNG / JPEG', extensions: ['png', 'jpg', 'jpeg'] }] },
    });
    expect(root.querySelector('[role=alert]')).toBeNull();
    bridge.on('plugin:dialog|open', () => '/tmp/me.png').on('update_dock_preferences', () => CUSTOM);
    await click(q(root, '[data-action=app-icon-choose]'));
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'update_dock_preferences', args: { iconPath: '/tmp/me.png' } });
    expect(root.querySelector('img')).not.toBeNull();
  });

  it('shows an error with a retry, clears it at the next action and replaces it on a new failure', async () => {
    const root = await mount('linux');
    bridge.on('plugin:dialog|open', () => '/tmp/a.gif').on('update_dock_preferences', () => {
      throw new Error('Choose a PNG or JPEG image');
    });
    await click(q(root, '[data-action=app-icon-choose]'));
    expect(root.querySelector('[role=alert]')?.textContent).toContain('Choose a PNG or JPEG image');
    expect(q(root, '[data-action=app-appearance-retry]')?.textContent).toBe('Try again');
    bridge.on('get_dock_preferences', () => {
      throw new Error('invalid type: string "yes", expected a boolean at `visible`');
    });
    await click(q(root, '[data-action=app-appearance-retry]'));
    expect(root.querySelector('[role=alert]')?.textContent).toContain('expected a boolean');
    bridge.on('get_dock_preferences', () => DEFAULTS);
    await click(q(root, '[data-action=app-appearance-retry]'));
    expect(root.querySelector('[role=alert]')).toBeNull();
  });

  it('a failed first load leaves the controls disabled until a retry succeeds', async () => {
    bridge.on('get_platform', () => 'linux').on('get_dock_preferences', () => {
      throw new Error('expected valid JSON at line 1 column 2');
    });
    const { container } = render(<AppAppearanceSettings />);
    await act(() => flush(10));
    expect(container.querySelector('fieldset')?.disabled).toBe(true);
    bridge.on('get_dock_preferences', () => DEFAULTS);
    await click(q(container, '[data-action=app-appearance-retry]'));
    expect(container.querySelector('fieldset')?.disabled).toBe(false);
  });
});
