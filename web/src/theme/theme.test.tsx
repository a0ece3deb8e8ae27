import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { surfaceAlphas, withAlpha } from './themeColors';
import { initialThemeFields, paintTheme, restoreThemeFields, THEME_STORAGE_KEY, useThemeStore } from './themeStore';
import { PAGE_SOURCE_ID, ThemeSyncFilter, type ThemeSyncPayload } from './themeSync';
import { completeColors, DARK_THEME, LIGHT_THEME, type Theme } from './themes';
import { useThemeSync } from './useTheme';

describe('surfaceAlphas', () => {
  it.each<[number, boolean, number, number]>([
    [0, false, 0.1, 0.15],
    [50, false, 0.525, 0.575],
    [100, false, 0.95, 1],
    [0, true, 0.55, 0.6],
    [100, true, 0.55, 0.6],
  ])('opacity %d, blur %s: border %d, card %d', (opacity, blur, border, card) => {
    expect(surfaceAlphas(opacity, blur)).toEqual({ border, card });
  });
});

describe('withAlpha', () => {
  it.each([
    ['#fff', 0.5, 'rgba(255, 255, 255, 0.5)'],
    ['#040404', 1, 'rgba(4, 4, 4, 1)'],
    ['rgb(10, 20, 30)', 0.2, 'rgba(10, 20, 30, 0.2)'],
    ['rgba(10,20,30,0.9)', 0.2, 'rgba(10, 20, 30, 0.2)'],
    ['#00000087', 0.3, '#00000087'],
    ['#zzz', 0.3, '#zzz'],
    ['red', 0.3, 'red'],
  ])('%s at %d is %s', (value, alpha, expected) => {
    expect(withAlpha(value, alpha)).toBe(expected);
  });
});

describe('ThemeSyncFilter', () => {
  it('drops its own source and sequences not above the last one seen from a source', () => {
    const filter = new ThemeSyncFilter('me');
    const seen = [
      { sourceId: 'me', sequence: 1 },
      { sourceId: 'a', sequence: 2 },
      { sourceId: 'a', sequence: 2 },
      { sourceId: 'a', sequence: 1 },
      { sourceId: 'b', sequence: 1 },
      { sourceId: 'a', sequence: 3 },
    ].map((p) => filter.accept(p));
    expect(seen).toEqual([false, true, false, false, true, true]);
  });
});

function custom(id: string, colors: Partial<Theme['colors']> = {}): Theme {
  return { id, name: id, isDefault: false, colors: completeColors(colors) };
}

describe('ThemeStore', () => {
  let bridge: FakeBridge;
  const broadcasts = () =>
    bridge.calls.filter((c) => c.cmd === 'plugin:event|emit').map((c) => c.args.payload as ThemeSyncPayload);

  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge('main');
    useThemeStore.setState(initialThemeFields());
    document.documentElement.className = '';
    document.documentElement.removeAttribute('style');
  });
  afterEach(() => {
    cleanup();
    removeFakeBridge();
    vi.useRealTimers();
  });

  it('clamps the background opacity and paints it 50 ms later', () => {
    useThemeStore.getState().setBackgroundOpacity(150);
    expect(useThemeStore.getState().backgroundOpacity).toBe(100);
    vi.advanceTimersByTime(49);
    expect(document.documentElement.style.getPropertyValue('--theme-card')).toBe('');
    vi.advanceTimersByTime(1);
    const style = document.documentElement.style;
    expect(style.getPropertyValue('--theme-card')).toBe('rgba(245, 245, 245, 1)');
    expect(style.getPropertyPriority('--theme-card')).toBe('important');
    expect(document.documentElement.classList.contains('theme-light')).toBe(true);
  });

  it('signs each broadcast with the page source and a growing sequence', async () => {
    useThemeStore.getState().setMode('dark');
    useThemeStore.getState().setBackgroundOpacity(40);
    await flush();
    const sent = broadcasts();
    expect(sent.map((p) => p.sourceId)).toEqual([PAGE_SOURCE_ID, PAGE_SOURCE_ID]);
    expect(sent[1]!.sequence).toBe(sent[0]!.sequence + 1);
    expect(sent[1]).toMatchObject({ currentMode: 'dark', backgroundOpacity: 40 });
  });

  it('deleting the current custom theme switches to Dark', () => {
    const store = useThemeStore.getState();
    const id = store.createCustomTheme({ name: 'Mine', colors: { background: '#123456' } });
    useThemeStore.getState().setTheme(id);
    expect(useThemeStore.getState().currentMode).toBe('custom');
    useThemeStore.getState().deleteCustomTheme(id);
    expect(useThemeStore.getState()).toMatchObject({ currentMode: 'dark', currentTheme: DARK_THEME, customThemes: [] });
  });

  it('an unknown theme id changes nothing', () => {
    useThemeStore.getState().setTheme('custom-nope');
    expect(useThemeStore.getState().currentTheme).toBe(LIGHT_THEME);
  });

  it('persists its five fields and restores built-in themes from their definitions', () => {
    useThemeStore.getState().setMode('dark');
    const stored = JSON.parse(localStorage.getItem(THEME_STORAGE_KEY) ?? '{}') as { state: Record<string, unknown> };
    expect(Object.keys(stored.state).sort()).toEqual(
      ['backgroundBlurEnabled', 'backgroundOpacity', 'currentMode', 'currentTheme', 'customThemes'],
    );
    const tampered = { ...stored.state, currentTheme: { ...DARK_THEME, name: 'Evil', colors: {} } };
    expect(restoreThemeFields(tampered, initialThemeFields()).currentTheme).toBe(DARK_THEME);
  });

  it('paints a custom theme with alphas on its surfaces and a default solid background', () => {
    const root = document.createElement('div');
    root.className = 'theme-dark theme-custom-old other';
    paintTheme(
      {
        ...initialThemeFields(),
        backgroundOpacity: 0,
        currentTheme: custom('custom-1-light', { card: '#ffffff', text: '#111', primary: 'rgb(1, 2, 3)' }),
      },
      root,
    );
    expect(root.className).toBe('other theme-custom-1-light');
    expect(root.style.getPropertyValue('--theme-card')).toBe('rgba(255, 255, 255, 0.15)');
    expect(root.style.getPropertyValue('--theme-primary')).toBe('rgba(1, 2, 3, 0.1)');
    expect(root.style.getPropertyValue('--theme-text')).toBe('#111');
    expect(root.style.getPropertyValue('--theme-background-solid')).toBe('#f8f9fa');
    expect(root.getAttribute('data-background-opacity')).toBe('0');
  });

  it('switching back to a built-in theme drops the custom colours', () => {
    const root = document.createElement('div');
    paintTheme({ ...initialThemeFields(), currentTheme: custom('custom-2', { primary: '#f00', text: '#0f0' }) }, root);
    paintTheme({ ...initialThemeFields(), currentTheme: DARK_THEME }, root);
    expect(root.style.getPropertyValue('--theme-primary')).toBe('');
    expect(root.style.getPropertyValue('--theme-text')).toBe('');
    expect(root.className).toBe('theme-dark');
  });
});

describe('useThemeSync', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge('panel');
    useThemeStore.setState(initialThemeFields());
  });
  afterEach(() => {
    cleanup();
    removeFakeBridge();
  });

  const payload = (sourceId: string, sequence: number, mode: 'light' | 'dark'): ThemeSyncPayload => ({
    currentTheme: mode === 'dark' ? DARK_THEME : LIGHT_THEME,
    currentMode: mode,
    customThemes: [],
    sourceId,
    sequence,
  });

  it('takes over other windows, not its own echo nor an older broadcast, and never sends it back', async () => {
    renderHook(() => useThemeSync());
    await act(() => flush());
    bridge.deliver('theme-sync', payload(PAGE_SOURCE_ID, 99, 'dark'));
    expect(useThemeStore.getState().currentMode).toBe('light');
    bridge.deliver('theme-sync', payload('other', 5, 'dark'));
    expect(useThemeStore.getState()).toMatchObject({ currentMode: 'dark', backgroundOpacity: 20, backgroundBlurEnabled: false });
    bridge.deliver('theme-sync', payload('other', 4, 'light'));
    expect(useThemeStore.getState().currentMode).toBe('dark');
    await flush();
    expect(bridge.commands()).not.toContain('plugin:event|emit');
  });
});
