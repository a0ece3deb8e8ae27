import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { ShellDialog, ShellProcess, ShellWindow } from './shellWindow';
import { AppInfoService } from './appInfo';
import { HudDragService } from './hudDrag';
import { ListenService } from './listen';
import { NotchService } from './notch';
import { OnboardingService } from './onboarding';
import { PanelDockService } from './panelDock';
import { WindowsService } from './windows';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge('main');
});
afterEach(() => removeFakeBridge());

describe('service methods send their command with its argument keys', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['openListenWindow', () => WindowsService.openListenWindow(), 'open_listen_window', {}],
    ['closeNotesWindow', () => WindowsService.closeNotesWindow(), 'close_notes_window', {}],
    [
      'openHubBrightnessWindow',
      () => WindowsService.openHubBrightnessWindow(29, 410),
      'open_hub_brightness_window',
      { contentCenterY: 29, contentRightX: 410 },
    ],
    [
      'openDetachedNoteWindow without size',
      () => WindowsService.openDetachedNoteWindow({ noteId: 'n1' }),
      'open_detached_note_window',
      { noteId: 'n1', title: null, width: null, height: null },
    ],
    [
      'closeDetachedNoteWindow',
      () => WindowsService.closeDetachedNoteWindow('n1'),
      'close_detached_note_window',
      { noteId: 'n1' },
    ],
    ['showUpdateWindow', () => WindowsService.showUpdateWindow(), 'show_update_window', {}],
    ['quit', () => WindowsService.quit(), 'quit', {}],
    [
      'requestListenWindowClose',
      () => WindowsService.requestListenWindowClose(),
      'plugin:event|emit_to',
      { target: 'listen', event: 'listen:close-requested', payload: null },
    ],
    [
      // Only the Listen window shows the page's microphone level.
      'listen emitMicLevel',
      () => ListenService.emitMicLevel(0.25),
      'plugin:event|emit_to',
      { target: 'listen', event: 'realtime:mic-level', payload: 0.25 },
    ],
    [
      'dock dragStart',
      () => PanelDockService.dragStart('listen', 1000, 600),
      'dock_drag_start',
      { window: 'listen', mouseX: 1000, mouseY: 600 },
    ],
    ['dock dragEnd', () => PanelDockService.dragEnd('input'), 'dock_drag_end', { window: 'input' }],
    ['dock reflow', () => PanelDockService.reflow(), 'dock_reflow', {}],
    ['hud dragMove', () => HudDragService.dragMove(1.5, 2), 'hud_drag_move', { mouseX: 1.5, mouseY: 2 }],
    [
      'notch showNotification',
      () => NotchService.showNotification('hi', 'info', null),
      'show_notch_notification',
      { message: 'hi', notifType: 'info', durationMs: null },
    ],
    ['openExternal', () => AppInfoService.openExternal('https://x.test'), 'open_external', { url: 'https://x.test' }],
    ['setIntroBlur', () => OnboardingService.setIntroBlur(false), 'set_intro_blur', { enabled: false }],
    [
      'notifyTutorialRestart',
      () => OnboardingService.notifyTutorialRestart(),
      'plugin:event|emit',
      { event: 'tutorial:restart', payload: null },
    ],
    ['window setSize', () => ShellWindow.setSize(420, 58), 'plugin:window|set_size', { width: 420, height: 58 }],
    ['window setPosition', () => ShellWindow.setPosition(0, 0), 'plugin:window|set_position', { x: 0, y: 0 }],
    ['window currentMonitor', () => ShellWindow.currentMonitor(), 'plugin:window|current_monitor', {}],
    ['process restart', () => ShellProcess.restart(), 'plugin:process|restart', {}],
    [
      'dialog open',
      () => ShellDialog.open({ filters: [{ name: 'PDF', extensions: ['pdf'] }] }),
      'plugin:dialog|open',
      { filters: [{ name: 'PDF', extensions: ['pdf'] }] },
    ],
  ])('%s', async (_name, call, cmd, args) => {
    await call();
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });
});

describe('service failures reach the caller unchanged', () => {
  it('rejects with the core text of a command that is not built yet', async () => {
    bridge.on('open_practice_window', () => {
      throw new Error('open_practice_window is not available yet');
    });
    await expect(WindowsService.openPracticeWindow()).rejects.toBe(
      'open_practice_window is not available yet',
    );
  });
});

describe('service subscriptions', () => {
  it('hands the visibility payload to the callback', async () => {
    const seen: unknown[] = [];
    const unlisten = await WindowsService.onWindowVisibilityChanged((v) => seen.push(v));
    bridge.deliver('window-visibility-changed', { window: 'listen', visible: true }, 'main');
    unlisten();
    bridge.deliver('window-visibility-changed', { window: 'listen', visible: false }, 'main');
    expect(seen).toEqual([{ window: 'listen', visible: true }]);
  });

  it('takes notch notifications addressed to this window only', async () => {
    removeFakeBridge();
    bridge = installFakeBridge('notch');
    const seen: unknown[] = [];
    await NotchService.onNotification((n) => seen.push(n.message));
    bridge.deliver('notch:notification', { message: 'to me', notifType: 'info', durationMs: 4000 }, 'notch');
    bridge.deliver('notch:notification', { message: 'broadcast', notifType: 'info', durationMs: 4000 }, null);
    await flush();
    expect(seen).toEqual(['to me']);
  });
});
