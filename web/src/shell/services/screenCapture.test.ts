import { afterEach, beforeEach, expect, it } from 'vitest';
import { installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { PermissionsService } from './permissions';
import { ScreenCaptureService } from './screenCapture';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge('input');
});
afterEach(() => removeFakeBridge());

it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
  ['list monitors', () => ScreenCaptureService.listMonitors(), 'list_capture_monitors', {}],
  ['capture for a message', () => ScreenCaptureService.captureChatFrame(7, 1500), 'capture_chat_frame', { monitorId: 7, maxAgeMs: 1500 }],
  ['the main display', () => ScreenCaptureService.captureChatFrame(null, 1500), 'capture_chat_frame', { monitorId: null, maxAgeMs: 1500 }],
  ['start follow mode', () => ScreenCaptureService.startWatch(9), 'start_screen_watch', { monitorId: 9 }],
  ['stop follow mode', () => ScreenCaptureService.stopWatch(), 'stop_screen_watch', {}],
  ['status', () => ScreenCaptureService.status(), 'screen_watch_status', {}],
  ['image of a frame', () => ScreenCaptureService.frameImage('f1'), 'screen_watch_image', { id: 'f1' }],
  ['capture screen', () => ScreenCaptureService.captureScreen(), 'capture_screen', {}],
  ['permissions', () => PermissionsService.getStatus(), 'get_permissions_status', {}],
  ['ask for screen recording', () => PermissionsService.requestScreenCapture(), 'request_screen_capture_access', {}],
  ['open the screen settings', () => PermissionsService.openSettings('screen'), 'open_settings_pane', { kind: 'screen' }],
])('%s', async (_name, call, cmd, args) => {
  await call();
  expect(bridge.calls).toEqual([{ cmd, args }]);
});
