import { act, cleanup, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useSettingsStore, type NotchNotificationMode } from '../../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { ToastProvider } from './ToastProvider';
import { useToast, useToastContext } from './toastContext';
import { routeToast } from './toastRouting';

describe('routeToast', () => {
  it.each<[boolean, boolean, NotchNotificationMode, boolean, boolean]>([
    [false, true, 'both', false, false],
    [false, false, 'inApp', false, false],
    [true, false, 'notch', false, true],
    [true, false, 'inApp', false, true],
    [true, false, 'both', false, true],
    [true, true, 'notch', true, false],
    [true, true, 'inApp', false, true],
    [true, true, 'both', true, true],
  ])(
    'enabled %s, notch %s, mode %s: to the notch %s, in the window %s',
    (enabled, notch, mode, toNotch, inWindow) => {
      expect(routeToast(enabled, notch, mode)).toEqual({ notch: toNotch, inWindow });
    },
  );
});

describe('ToastProvider', () => {
  let bridge: FakeBridge;
  let api: ReturnType<typeof useToastContext> | null = null;

  function Probe() {
    api = useToastContext();
    return null;
  }

  async function mount(hasNotch: boolean | Error) {
    bridge.on('has_notch', () => {
      if (hasNotch instanceof Error) throw hasNotch;
      return hasNotch;
    });
    render(
      <ToastProvider>
        <Probe />
      </ToastProvider>,
    );
    await act(() => flush());
  }

  const shown = () => screen.queryAllByRole('status').map((el) => el.textContent);

  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge();
    useSettingsStore.setState({ enableNotifications: true, notchNotificationMode: 'notch' });
  });
  afterEach(() => {
    cleanup();
    removeFakeBridge();
    vi.useRealTimers();
  });

  it('shows nothing anywhere when notifications are off', async () => {
    useSettingsStore.setState({ enableNotifications: false });
    await mount(true);
    act(() => api?.showToast('hello', 'info'));
    await act(() => flush());
    expect(shown()).toEqual([]);
    expect(bridge.commands()).not.toContain('show_notch_notification');
  });

  it.each<[NotchNotificationMode, boolean, boolean]>([
    ['notch', true, false],
    ['both', true, true],
    ['inApp', false, true],
  ])('on a notch screen in mode %s: notch %s, window %s', async (mode, toNotch, inWindow) => {
    useSettingsStore.setState({ notchNotificationMode: mode });
    await mount(true);
    act(() => api?.showToast('saved', 'success', 2500));
    await act(() => flush());
    const notchCalls = bridge.calls.filter((c) => c.cmd === 'show_notch_notification');
    expect(notchCalls).toEqual(
      toNotch ? [{ cmd: 'show_notch_notification', args: { message: 'saved', notifType: 'success', durationMs: 2500 } }] : [],
    );
    expect(shown()).toEqual(inWindow ? ['saved'] : []);
  });

  it('keeps toasts in the window when asking for the notch failed', async () => {
    await mount(new Error('has_notch is not available yet'));
    act(() => api?.showToast('still here', 'warning'));
    expect(shown()).toEqual(['still here']);
  });

  it('keeps five toasts: a sixth pushes out the oldest', async () => {
    await mount(false);
    act(() => {
      for (let i = 1; i <= 6; i++) api?.showToast(`t${i}`, 'info', 60_000);
    });
    expect(shown()).toEqual(['t6', 't5', 't4', 't3', 't2']);
  });

  it('ends a toast after its duration and a 300 ms exit', async () => {
    await mount(false);
    act(() => api?.showToast('brief', 'info', 1000));
    act(() => vi.advanceTimersByTime(1000));
    expect(shown()).toEqual(['brief']);
    act(() => vi.advanceTimersByTime(300));
    expect(shown()).toEqual([]);
  });

  it('runs an action, then closes its toast', async () => {
    const onClick = vi.fn();
    await mount(false);
    act(() => api?.showToast('undo?', 'error', 60_000, { label: 'Undo', onClick }));
    act(() => screen.getByText('Undo').click());
    act(() => vi.advanceTimersByTime(300));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(shown()).toEqual([]);
  });

  it('refuses to be used outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useToast())).toThrow('useToast must be used within a ToastProvider');
  });
});
