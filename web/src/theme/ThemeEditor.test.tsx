import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useSettingsStore } from '../stores/settingsStore';
import { flush, installFakeBridge, removeFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { ThemeEditor } from './ThemeEditor';
import { initialThemeFields, useThemeStore } from './themeStore';
import type { ThemeSyncPayload } from './themeSync';

describe('ThemeEditor preview', () => {
  let bridge: FakeBridge;
  const sent = () =>
    bridge.calls.filter((c) => c.cmd === 'plugin:event|emit').map((c) => (c.args.payload as ThemeSyncPayload).currentTheme);

  beforeEach(() => {
    bridge = installFakeBridge('panel');
    useSettingsStore.setState({ appLanguage: 'fr' });
    useThemeStore.setState(initialThemeFields());
  });
  afterEach(() => {
    cleanup();
    removeFakeBridge();
  });

  it('shows the working colours in every window, and cancelling restores the kept theme everywhere', async () => {
    render(<ThemeEditor />);
    fireEvent.click(screen.getByText('Créer un thème'));
    fireEvent.change(screen.getAllByPlaceholderText('#000000')[0]!, { target: { value: '#112233' } });
    expect(document.documentElement.style.getPropertyValue('--theme-background')).toBe('#112233');
    expect(screen.getByPlaceholderText('Light personnalisé')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    await act(() => flush());
    expect(sent().map((t) => [t.id, t.isDefault, t.colors.background])).toEqual([
      ['light', false, '#112233'],
      ['light', true, ''],
    ]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('creates the theme from the working colours and makes it current', () => {
    render(<ThemeEditor />);
    fireEvent.click(screen.getByText('Créer un thème'));
    fireEvent.change(screen.getAllByPlaceholderText('#000000')[2]!, { target: { value: '#abcdef' } });
    fireEvent.change(screen.getByPlaceholderText('Light personnalisé'), { target: { value: '  Mine ' } });
    fireEvent.keyDown(window, { key: 'Enter' });
    const { currentTheme, currentMode, customThemes } = useThemeStore.getState();
    expect(customThemes.map((t) => t.name)).toEqual(['Mine']);
    expect(currentTheme).toMatchObject({ name: 'Mine', isDefault: false });
    expect(currentTheme.colors.text).toBe('#abcdef');
    expect(currentMode).toBe('custom');
  });
});
