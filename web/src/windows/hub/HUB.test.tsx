import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLanguage } from '../../i18n/i18n';
import { useSettingsStore } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { createHubActions, resetHubClickGuards } from './hubActions';
import { HUB } from './HUB';

let bridge: FakeBridge;
beforeEach(async () => {
  await loadLanguage('en');
  useSettingsStore.setState({ appLanguage: 'en' });
  resetHubClickGuards();
  bridge = installFakeBridge('main');
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const active = (name: string) => screen.getByRole('button', { name: new RegExp('^' + name) }).getAttribute('aria-pressed');

describe('HUB button states', () => {
  async function deliver(event: string, payload?: unknown) {
    await act(async () => {
      bridge.deliver(event, payload);
      await flush();
    });
  }

  it.each<[string, Array<[string, unknown]>, Record<string, string>]>([
    ['nothing visible', [], { Listen: 'false', Ask: 'false', Notes: 'false', Settings: 'false' }],
    ['Ask shown', [['window-visibility-changed', { window: 'input', visible: true }]], { Ask: 'true', Listen: 'false' }],
    [
      'Notes shown then hidden',
      [
        ['window-visibility-changed', { window: 'notes', visible: true }],
        ['window-visibility-changed', { window: 'notes', visible: false }],
      ],
      { Notes: 'false' },
    ],
    ['the panel shown', [['window-visibility-changed', { window: 'panel', visible: true }]], { Settings: 'true' }],
    ['connected with Listen hidden', [['realtime:connected', null]], { Listen: 'true' }],
    ['connected then disconnected', [['realtime:connected', null], ['realtime:disconnected', null]], { Listen: 'false' }],
  ])('%s', async (_name, events, expected) => {
    render(<HUB isAuthenticated isLoading={false} />);
    await act(() => flush());
    for (const [event, payload] of events) await deliver(event, payload);
    for (const [name, pressed] of Object.entries(expected)) expect(active(name)).toBe(pressed);
  });

  it('pulses the Listen icon red and tells the dock its first state and each change', async () => {
    const { container } = render(<HUB isAuthenticated isLoading={false} />);
    await act(() => flush());
    await deliver('realtime:connected');
    expect(container.querySelector('[data-icon="mic"]')?.classList.contains('hub-listening-icon')).toBe(true);
    await deliver('realtime:disconnected');
    expect(bridge.calls.filter((c) => c.cmd === 'set_dock_listening').map((c) => c.args)).toEqual([
      { active: false },
      { active: true },
      { active: false },
    ]);
  });

  it('opens the help window on Ctrl+/ and shows nothing for an unsupported private cursor', async () => {
    bridge.on('get_cursor_private_status', () => ({ supported: false, enabled: false, error: null, revision: 0 }));
    render(<HUB isAuthenticated isLoading={false} />);
    await act(() => flush());
    fireEvent.keyDown(window, { key: '/', ctrlKey: true });
    await act(() => flush());
    expect(bridge.commands()).toContain('open_help_window');
    expect(screen.queryByRole('button', { name: /private cursor/i })).toBeNull();
  });
});

describe('HUB actions', () => {
  let shown: ReturnType<typeof createHubActions>;
  beforeEach(() => {
    shown = createHubActions();
  });

  it('accepts one of two Settings clicks 200 ms apart and another after 300 ms', async () => {
    vi.useFakeTimers();
    const actions = createHubActions();
    await actions.handlePanelClick();
    vi.advanceTimersByTime(200);
    await actions.handlePanelClick();
    expect(bridge.commands()).toEqual(['open_panel_window']);
    vi.advanceTimersByTime(100);
    await actions.handlePanelClick();
    expect(bridge.commands()).toEqual(['open_panel_window', 'close_panel_window']);
  });

  it('shares the guard between every set of actions in the page', async () => {
    await createHubActions().handleNotesClick();
    await createHubActions().handleNotesClick();
    expect(bridge.commands()).toEqual(['open_notes_window']);
  });

  it('records Notes closed when Listen opens, without closing the Notes window', async () => {
    const actions = createHubActions();
    await actions.handleNotesClick();
    await actions.handleListenClick();
    expect(actions.flags).toMatchObject({ listen: true, notes: false });
    expect(bridge.commands()).toEqual(['open_notes_window', 'open_listen_window']);
  });

  it('closes Listen by asking the Listen window', async () => {
    const actions = createHubActions();
    await actions.handleListenClick();
    await actions.handleListenClick();
    expect(bridge.calls.at(-1)).toEqual({
      cmd: 'plugin:event|emit_to',
      args: { target: 'listen', event: 'listen:close-requested', payload: null },
    });
  });

  it.each<[string, string, Array<[string, boolean]>, () => Promise<void>, string]>([
    ['Ask closed by its own button, then one press opens it', 'input', [['input', true], ['input', false]], () => shown.handleInputClick(), 'open_input_window'],
    ['Notes opened by its shortcut, then one press closes it', 'notes', [['notes', true]], () => shown.handleNotesClick(), 'close_notes_window'],
    ['Listen hidden by the core, then one press opens it', 'listen', [['listen', true], ['listen', false]], () => shown.handleListenClick(), 'open_listen_window'],
    ['the panel shown by the core, then one press closes it', 'panel', [['panel', true]], () => shown.handlePanelClick(), 'close_panel_window'],
  ])('%s', async (_name, _window, events, press, command) => {
    render(<HUB isAuthenticated isLoading={false} actions={shown} />);
    await act(() => flush());
    // The bar's own first click opens Ask, so its later close comes from elsewhere.
    if (_window === 'input') await shown.handleInputClick();
    for (const [window, visible] of events) {
      await act(async () => {
        bridge.deliver('window-visibility-changed', { window, visible });
        await flush();
      });
    }
    const before = bridge.commands().length;
    await press();
    expect(bridge.commands().slice(before).filter((c) => c !== 'get_cursor_private_status')).toEqual([command]);
  });

  it('restores its flag when the command fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.on('open_input_window', () => {
      throw new Error('open_input_window is not available yet');
    });
    const actions = createHubActions();
    await actions.handleInputClick();
    expect(actions.flags.input).toBe(false);
  });
});
