export type ThemeMode = 'light' | 'dark' | 'system' | 'custom';

export const COLOR_KEYS = [
  'primary',
  'secondary',
  'accent',
  'background',
  'backgroundSolid',
  'surface',
  'card',
  'text',
  'textSecondary',
  'textMuted',
  'success',
  'warning',
  'error',
  'info',
  'border',
  'divider',
  'overlay',
] as const;

export type ColorKey = (typeof COLOR_KEYS)[number];

export type ThemeColors = Record<ColorKey, string> & { interfaceOpacity: number };

export interface Theme {
  id: string;
  name: string;
  isDefault: boolean;
  colors: ThemeColors;
}

function builtInColors(backgroundSolid: string): ThemeColors {
  const colors = Object.fromEntries(COLOR_KEYS.map((k) => [k, ''])) as Record<ColorKey, string>;
  // Empty colours leave the stylesheet's values of the theme's class in force.
  return { ...colors, backgroundSolid, interfaceOpacity: 90 };
}

export const DARK_THEME: Theme = { id: 'dark', name: 'Dark', isDefault: true, colors: builtInColors('#040404') };
export const LIGHT_THEME: Theme = { id: 'light', name: 'Light', isDefault: true, colors: builtInColors('#F5F5F5') };

export const BUILT_IN_THEMES: readonly Theme[] = [DARK_THEME, LIGHT_THEME];

export function builtInTheme(id: string): Theme | undefined {
  return BUILT_IN_THEMES.find((t) => t.id === id);
}

export function newCustomThemeId(now: number = Date.now()): string {
  return `custom-${now}-${Math.random().toString(36).slice(2, 11)}`;
}

/** textSecondary → --theme-text-secondary. */
export function cssVariableOf(key: ColorKey): string {
  return '--theme-' + key.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase());
}

/** A full colour set from a partial one; missing colours are empty. */
export function completeColors(colors: Partial<ThemeColors> | undefined): ThemeColors {
  const out = builtInColors('');
  out.interfaceOpacity = typeof colors?.interfaceOpacity === 'number' ? colors.interfaceOpacity : 90;
  for (const key of COLOR_KEYS) {
    const value = colors?.[key];
    if (typeof value === 'string') out[key] = value;
  }
  return out;
}
