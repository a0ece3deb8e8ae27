import { act, cleanup, fireEvent, render, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { NotchNotification, notchLook } from './NotchNotification';
import { useHasNotch } from './useHasNotch';

let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge('notch');
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
});

const interactiveCalls = () =>
  bridge.calls.filter((c) => c.cmd === 'set_notch_interactive').map((c) => c.args.interactive);

async function mount() {
  const view = render(<NotchNotification />);
  await act(() => flush());
  const pill = () => view.container.querySelector<HTMLElement>('[role=status]');
  const notify = (message: string, durationMs = 4000, notifType = 'success') =>
    act(() => bridge.deliver('notch:notification', { message, notifType, durationMs }, 'notch'));
  return { ...view, pill, notify };
}

describe('NotchNotification', () => {
  it('is an empty transparent box before the first notification', async () => {
    const { container, pill } = await mount();
    expect(pill()).toBeNull();
    expect(container.querySelector('[data-view=notch]')?.textContent).toBe('');
  });

  it('stays open until the duration after the newest notification', async () => {
    const { pill, notify } = await mount();
    notify('First');
    expect(pill()?.dataset.visible).toBe('true');
    act(() => vi.advanceTimersByTime(1000));
    notify('<b>Second</b>');
    expect(pill()?.textContent).toBe('<b>Second</b>');
    act(() => vi.advanceTimersByTime(3999));
    expect(pill()?.dataset.visible).toBe('true');
    act(() => vi.advanceTimersByTime(1));
    expect(pill()?.dataset.visible).toBe('false');
    expect(pill()?.style.pointerEvents).toBe('none');
    await act(() => flush());
    expect(interactiveCalls()).toEqual([true, true, false]);
  });

  it('closes at once on a click and lets clicks through again', async () => {
    const { pill, notify } = await mount();
    notify('Saved', 4000, 'error');
    fireEvent.click(pill()!);
    expect(pill()?.dataset.visible).toBe('false');
    await act(() => flush());
    expect(interactiveCalls()).toEqual([true, false]);
    act(() => vi.advanceTimersByTime(5000));
    await act(() => flush());
    expect(interactiveCalls()).toEqual([true, false]); // the cancelled timer does not fire
  });

  it('ignores failures of the pointer switch and notifications for other windows', async () => {
    bridge.on('set_notch_interactive', () => {
      throw new Error('gone');
    });
    const { pill, notify } = await mount();
    act(() => bridge.deliver('notch:notification', { message: 'x', notifType: 'info', durationMs: 10 }, 'main'));
    expect(pill()).toBeNull();
    notify('Still shown');
    await act(() => flush());
    expect(pill()?.dataset.visible).toBe('true');
  });

  it.each([
    ['success', 'bg-emerald-500/20', 'text-emerald-300'],
    ['error', 'bg-rose-500/20', 'text-rose-300'],
    ['warning', 'bg-amber-500/20', 'text-amber-300'],
    ['info', 'bg-sky-500/20', 'text-sky-300'],
    ['other', 'bg-sky-500/20', 'text-sky-300'],
  ])('a %s notification has its badge colours', (type, badge, colour) => {
    expect(notchLook(type)).toMatchObject({ badge, colour });
  });
});

describe('useHasNotch', () => {
  it.each<[string, () => unknown, boolean]>([
    ['a notch', () => true, true],
    ['no notch', () => false, false],
    ['a failure', () => {
      throw new Error('no');
    }, false],
  ])('with %s answers %s', async (_name, answer, expected) => {
    bridge.on('has_notch', answer);
    const { result } = renderHook(() => useHasNotch());
    expect(result.current).toBe(false);
    await act(() => flush());
    expect(result.current).toBe(expected);
  });
});
