import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { useScreenWatch } from './useScreenWatch';

const one = [{ id: 7, name: 'Studio', width: 2560, height: 1440, primary: true }];
const two = [...one, { id: 9, name: 'Side', width: 1280, height: 1024, primary: false }];
const idle = { active: false, frames: [], manualFrame: null, error: null };

let bridge: FakeBridge;
let watching: boolean;
beforeEach(() => {
  vi.useFakeTimers();
  watching = false;
  bridge = installFakeBridge('input')
    .on('list_capture_monitors', () => one)
    .on('get_permissions_status', () => ({ screen: 'granted', accessibility: 'granted', platform: 'linux' }))
    .on('screen_watch_status', () => ({ ...idle, active: watching }))
    .on('start_screen_watch', () => {
      watching = true;
      return null;
    })
    .on('stop_screen_watch', () => {
      watching = false;
      return null;
    })
    .on('capture_chat_frame', () => ({ id: 'f1', capturedAt: 1234 }))
    .on('screen_watch_image', () => 'data:image/jpeg;base64,AA==');
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
});

async function mount() {
  const hook = renderHook(() => useScreenWatch());
  await act(() => flush(20));
  return hook;
}
const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);

describe('useScreenWatch follow mode', () => {
  it('takes the only monitor, polls every second, and stops the watch when it closes', async () => {
    const { result, unmount } = await mount();
    expect(result.current.selectedMonitorId).toBe(7);
    expect(calls('screen_watch_status')).toHaveLength(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3_000);
    });
    expect(calls('screen_watch_status')).toHaveLength(4);
    unmount();
    expect(bridge.commands().at(-1)).toBe('stop_screen_watch');
  });

  it('refuses to start with several monitors and none chosen, highlighting the picker for 3.7 s', async () => {
    bridge.on('list_capture_monitors', () => two);
    const { result } = await mount();
    await act(() => result.current.toggleFollow());
    expect(result.current.notice?.key).toBe('screen_choose_first');
    expect(result.current.highlightPicker).toBe(true);
    expect(calls('start_screen_watch')).toHaveLength(0);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3_700);
    });
    expect(result.current.highlightPicker).toBe(false);

    act(() => result.current.setSelectedMonitorId(9));
    await act(() => result.current.toggleFollow());
    expect(calls('start_screen_watch').map((c) => c.args)).toEqual([{ monitorId: 9 }]);
    expect(result.current.following).toBe(true);
    await act(() => result.current.toggleFollow());
    expect(calls('stop_screen_watch')).toHaveLength(1);
    expect(result.current.following).toBe(false);
  });

  it('asks for screen recording and offers the settings when it is refused', async () => {
    bridge
      .on('get_permissions_status', () => ({ screen: 'not-determined', accessibility: 'granted', platform: 'darwin' }))
      .on('request_screen_capture_access', () => false);
    const { result } = await mount();
    await act(() => result.current.toggleFollow());
    expect(calls('start_screen_watch')).toHaveLength(0);
    expect(result.current.notice?.key).toBe('screen_permission_required');
    act(() => result.current.notice?.openSettings?.());
    await act(() => flush());
    expect(calls('open_settings_pane').map((c) => c.args)).toEqual([{ kind: 'screen' }]);
  });

  it('stops the watch and shows status_failed when a poll fails', async () => {
    bridge.on('screen_watch_status', () => {
      throw new Error('poisoned lock: another task failed inside');
    });
    const { result } = await mount();
    expect(result.current.error).toBe('status_failed');
    expect(calls('stop_screen_watch')).toHaveLength(1);
  });
});

describe('useScreenWatch capture for a message', () => {
  it('hands out the picture and its time, then follows the monitor', async () => {
    const { result } = await mount();
    let frame: unknown;
    await act(async () => {
      frame = await result.current.captureForMessage();
    });
    expect(frame).toEqual({ image: 'data:image/jpeg;base64,AA==', capturedAt: 1234 });
    expect(calls('capture_chat_frame').map((c) => c.args)).toEqual([{ monitorId: 7, maxAgeMs: 1500 }]);
    expect(calls('screen_watch_image').map((c) => c.args)).toEqual([{ id: 'f1' }]);
    expect(calls('start_screen_watch').map((c) => c.args)).toEqual([{ monitorId: 7 }]);
    expect(result.current.manualFrame).toEqual({ id: 'f1', capturedAt: 1234 });
    expect(result.current.following).toBe(true);
  });

  it('gives nothing and a notice when the capture fails', async () => {
    bridge.on('capture_chat_frame', () => {
      throw new Error('Selected screen unavailable');
    });
    const { result } = await mount();
    let frame: unknown = 'unset';
    await act(async () => {
      frame = await result.current.captureForMessage();
    });
    expect(frame).toBeNull();
    expect(result.current.notice?.key).toBe('screen_action_failed');
  });

  it('shows a refused permission for 9 s with the way to the settings, and captures nothing', async () => {
    bridge
      .on('get_permissions_status', () => ({ screen: 'not-determined', accessibility: 'granted', platform: 'darwin' }))
      .on('request_screen_capture_access', () => false);
    const { result } = await mount();
    let frame: unknown = 'unset';
    await act(async () => {
      frame = await result.current.captureForMessage();
    });
    expect(frame).toBeNull();
    expect(calls('capture_chat_frame')).toHaveLength(0);
    expect(result.current.notice?.key).toBe('screen_action_failed');
    expect(result.current.notice?.openSettings).toBeTypeOf('function');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(9_000);
    });
    expect(result.current.notice).toBeNull();
  });

  it('drops a capture silently when the window was hidden meanwhile', async () => {
    let answer: (v: unknown) => void = () => {};
    bridge.on('capture_chat_frame', () => new Promise((resolve) => (answer = resolve)));
    const { result } = await mount();
    let pending: Promise<unknown> = Promise.resolve();
    await act(async () => {
      pending = result.current.captureForMessage();
      await flush(20);
    });
    act(() => bridge.deliver('window-visibility-changed', { window: 'input', visible: false }, 'main'));
    let frame: unknown = 'unset';
    await act(async () => {
      answer({ id: 'late', capturedAt: 1 });
      frame = await pending;
    });
    expect(frame).toBeNull();
    expect(result.current.notice).toBeNull();
    expect(result.current.manualFrame).toBeNull();
  });
});
