import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { HubBrightnessWindow } from '../windows/hub/HubBrightnessWindow';
import { initialThemeFields, useThemeStore } from './themeStore';
import type { ThemeSyncPayload } from './themeSync';
import { adjustedOpacity, toggledOpacity, useBackgroundOpacityShortcuts } from './useBackgroundOpacityShortcuts';

let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge('listen');
  useThemeStore.setState(initialThemeFields());
});
afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.useRealTimers();
});

const opacity = () => useThemeStore.getState().backgroundOpacity;
const broadcasts = () =>
  bridge.calls
    .filter((c) => c.cmd === 'plugin:event|emit' && c.args.event === 'theme-sync')
    .map((c) => (c.args.payload as ThemeSyncPayload).backgroundOpacity);

describe('the opacity shortcuts', () => {
  it.each<[number, number]>([
    [35, 90],
    [36, 20],
    [100, 20],
    [0, 90],
  ])('toggle at %d gives %d', (current, expected) => {
    expect(toggledOpacity(current)).toBe(expected);
  });

  it.each<[number, unknown, number | null]>([
    [5, -10, 0],
    [95, 10, 100],
    [100, 10, 100],
    [50, 3, 60],
    [50, -0.5, 40],
    [50, 0, null],
    [50, 'up', null],
    [50, null, null],
  ])('adjust at %d by %j gives %j', (current, payload, expected) => {
    expect(adjustedOpacity(current, payload)).toBe(expected);
  });

  it('apply the broadcast shortcut events to this window and tell the others', async () => {
    renderHook(() => useBackgroundOpacityShortcuts());
    await act(() => flush());
    act(() => bridge.deliver('toggle-background-opacity'));
    expect(opacity()).toBe(20);
    act(() => bridge.deliver('adjust-background-opacity', 10));
    expect(opacity()).toBe(30);
    act(() => bridge.deliver('adjust-background-opacity', 0));
    act(() => bridge.deliver('adjust-background-opacity', -3));
    expect(opacity()).toBe(20);
    act(() => bridge.deliver('toggle-background-opacity'));
    expect(opacity()).toBe(90);
    await act(() => flush());
    expect(broadcasts()).toEqual([20, 30, 20, 90]);
  });
});

describe('HubBrightnessWindow', () => {
  it('shows the opacity and sets it from its slider, down to 0 at the left end', async () => {
    useThemeStore.setState({ backgroundOpacity: 70 });
    const { container } = render(<HubBrightnessWindow />);
    const slider = screen.getByRole('slider');
    expect(slider.getAttribute('aria-label')).toBeTruthy();
    expect(slider.getAttribute('min')).toBe('0');
    expect(slider.getAttribute('max')).toBe('100');
    expect(container.querySelector('[data-part=value]')?.textContent).toBe('70%');
    expect((container.querySelector('[data-part=fill]') as HTMLElement).style.width).toBe('70%');

    fireEvent.change(slider, { target: { value: '0' } });
    expect(opacity()).toBe(0);
    expect(container.querySelector('[data-part=value]')?.textContent).toBe('0%');
    expect((container.querySelector('[data-part=fill]') as HTMLElement).style.width).toBe('0%');
    expect(container.querySelector('.hud.hub-card')).toBeTruthy();
    await act(() => flush());
    expect(broadcasts()).toEqual([0]);
  });
});
