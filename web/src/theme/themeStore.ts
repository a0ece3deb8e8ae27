// The window's theme: light, dark, the system's, or a custom one, and how
// opaque the window backgrounds are. Every window keeps its own store, writes
// it to the storage they share, and tells the others through "theme-sync".

import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { AppearanceService } from '../shell/services/appearance';
import { log } from '../shell/frontendLog';
import { useSettingsStore } from '../stores/settingsStore';
import { surfaceAlphas, withAlpha } from './themeColors';
import { nextSequence, PAGE_SOURCE_ID, type ThemeSyncPayload } from './themeSync';
import {
  builtInTheme,
  COLOR_KEYS,
  completeColors,
  cssVariableOf,
  DARK_THEME,
  LIGHT_THEME,
  newCustomThemeId,
  type ColorKey,
  type Theme,
  type ThemeColors,
  type ThemeMode,
} from './themes';

export const THEME_STORAGE_KEY = 'vorn-theme-storage';
const APPLY_DELAY_MS = 50;

// Built-in themes leave these to the stylesheet of their class. primary and
// surface are removed too: an empty colour means the stylesheet applies, so a
// custom theme's value must not outlive the switch back to Light or Dark.
const BUILT_IN_CLEARED: readonly ColorKey[] = [
  'primary',
  'secondary',
  'accent',
  'background',
  'backgroundSolid',
  'surface',
  'text',
  'textSecondary',
  'textMuted',
  'success',
  'warning',
  'error',
  'info',
  'divider',
  'overlay',
];

const ALPHA_KEYS = new Set<ColorKey>(['primary', 'surface', 'card', 'border']);

export interface ThemeFields {
  currentMode: ThemeMode;
  currentTheme: Theme;
  backgroundOpacity: number;
  backgroundBlurEnabled: boolean;
  customThemes: Theme[];
}

export interface ThemeState extends ThemeFields {
  setMode(mode: ThemeMode): void;
  setBackgroundOpacity(value: number): void;
  setBackgroundBlurEnabled(enabled: boolean): void;
  setTheme(id: string): void;
  createCustomTheme(theme: { name: string; colors: Partial<ThemeColors> }): string;
  updateCustomTheme(id: string, changes: { name?: string; colors?: Partial<ThemeColors> }): void;
  deleteCustomTheme(id: string): void;
  duplicateTheme(id: string, name: string): string | null;
  getThemeById(id: string): Theme | undefined;
  getAllThemes(): Theme[];
  applySystemTheme(): void;
  applyThemeToDOM(skipBroadcast?: boolean): void;
  broadcastThemeSync(): void;
  /** Takes over a broadcast of another window, without sending it back. */
  applyRemoteTheme(payload: ThemeSyncPayload): void;
}

export function systemPrefersDark(): boolean {
  try {
    return window.matchMedia('(prefers-color-scheme: dark)').matches;
  } catch {
    return false;
  }
}

function clampOpacity(value: number): number {
  if (!Number.isFinite(value)) return 100;
  return Math.min(100, Math.max(0, value));
}

function fieldsOf(state: ThemeFields): ThemeFields {
  const { currentMode, currentTheme, backgroundOpacity, backgroundBlurEnabled, customThemes } = state;
  return { currentMode, currentTheme, backgroundOpacity, backgroundBlurEnabled, customThemes };
}

function replaceThemeClass(root: HTMLElement, id: string): void {
  for (const name of [...root.classList]) {
    if (name.startsWith('theme-custom-') || name === 'theme-light' || name === 'theme-dark') {
      root.classList.remove(name);
    }
  }
  root.classList.add('theme-' + id);
}

/** Writes the theme's variables and classes on the document element. */
export function paintTheme(state: ThemeFields, root: HTMLElement = document.documentElement): void {
  const opacity = typeof state.backgroundOpacity === 'number' ? state.backgroundOpacity : 20;
  root.setAttribute('data-background-opacity', String(opacity));
  const style = root.style;
  const blur = state.backgroundBlurEnabled;
  style.setProperty('--theme-backdrop-blur', blur ? '24px' : '0px');
  style.setProperty('--theme-backdrop-filter', blur ? 'blur(24px)' : 'none');

  const alphas = surfaceAlphas(opacity, blur);
  const theme = state.currentTheme;
  replaceThemeClass(root, theme.id);
  if (theme.isDefault) {
    for (const key of BUILT_IN_CLEARED) style.removeProperty(cssVariableOf(key));
    const solid = theme.colors.backgroundSolid;
    style.setProperty('--theme-card', withAlpha(solid, alphas.card), 'important');
    style.setProperty('--theme-border', withAlpha(solid, alphas.border), 'important');
  } else {
    for (const key of COLOR_KEYS) {
      const value = theme.colors[key];
      const name = cssVariableOf(key);
      if (!value) {
        style.removeProperty(name);
      } else if (ALPHA_KEYS.has(key)) {
        style.setProperty(name, withAlpha(value, key === 'card' ? alphas.card : alphas.border), 'important');
      } else {
        style.setProperty(name, value);
      }
    }
    if (!theme.colors.backgroundSolid) {
      style.setProperty('--theme-background-solid', theme.id.includes('light') ? '#f8f9fa' : '#000000');
    }
  }

  const interfaceOpacity = useSettingsStore.getState().interfaceOpacity ?? 0.9;
  style.setProperty('--interface-opacity', String(interfaceOpacity));
  style.setProperty('--interface-opacity-percent', String(Math.round(interfaceOpacity * 100)));
}

let pendingPaint: ReturnType<typeof setTimeout> | null = null;

/** Reads a built-in theme's stylesheet values for the colours it leaves empty. */
function stylesheetColors(theme: Theme): ThemeColors {
  const colors = { ...theme.colors };
  const root = document.documentElement;
  const saved = root.className;
  root.className = 'theme-' + theme.id;
  try {
    const computed = getComputedStyle(root);
    for (const key of COLOR_KEYS) {
      if (!colors[key]) colors[key] = computed.getPropertyValue(cssVariableOf(key)).trim();
    }
  } finally {
    root.className = saved;
  }
  return colors;
}

function sanitizeTheme(value: unknown, fromStorage: boolean): Theme | null {
  if (typeof value !== 'object' || value === null) return null;
  const t = value as Partial<Theme>;
  if (typeof t.id !== 'string') return null;
  const builtIn = builtInTheme(t.id);
  // A broadcast may carry a preview under a built-in id; storage never keeps one.
  if (builtIn && (fromStorage || t.isDefault === true)) return builtIn;
  return {
    id: t.id,
    name: typeof t.name === 'string' ? t.name : t.id,
    isDefault: false,
    colors: completeColors(t.colors),
  };
}

const MODES = new Set<string>(['light', 'dark', 'system', 'custom']);

/** A stored state made safe to use: built-in themes come from their definitions. */
export function restoreThemeFields(stored: unknown, fallback: ThemeFields, fromStorage = true): ThemeFields {
  if (typeof stored !== 'object' || stored === null) return fallback;
  const s = stored as Partial<Record<keyof ThemeFields, unknown>>;
  const customThemes = Array.isArray(s.customThemes)
    ? s.customThemes.map((t) => sanitizeTheme(t, true)).filter((t): t is Theme => t !== null && !t.isDefault)
    : fallback.customThemes;
  return {
    currentMode: typeof s.currentMode === 'string' && MODES.has(s.currentMode) ? (s.currentMode as ThemeMode) : fallback.currentMode,
    currentTheme: sanitizeTheme(s.currentTheme, fromStorage) ?? fallback.currentTheme,
    backgroundOpacity: typeof s.backgroundOpacity === 'number' ? clampOpacity(s.backgroundOpacity) : fallback.backgroundOpacity,
    backgroundBlurEnabled: typeof s.backgroundBlurEnabled === 'boolean' ? s.backgroundBlurEnabled : fallback.backgroundBlurEnabled,
    customThemes,
  };
}

export function initialThemeFields(): ThemeFields {
  return {
    currentMode: 'light',
    currentTheme: LIGHT_THEME,
    backgroundOpacity: 100,
    backgroundBlurEnabled: false,
    customThemes: [],
  };
}

export const useThemeStore = create<ThemeState>()(
  persist(
    (set, get) => ({
      ...initialThemeFields(),

      setMode(mode) {
        set({ currentMode: mode });
        if (mode === 'system') {
          get().applySystemTheme();
        } else if (mode === 'light' || mode === 'dark') {
          set({ currentTheme: mode === 'light' ? LIGHT_THEME : DARK_THEME });
          get().applyThemeToDOM();
        } else {
          const { currentTheme, customThemes } = get();
          if (!currentTheme.isDefault) {
            get().applyThemeToDOM();
            return;
          }
          const last = customThemes[customThemes.length - 1];
          if (last) set({ currentTheme: last });
          get().applyThemeToDOM();
        }
      },

      setBackgroundOpacity(value) {
        const opacity = clampOpacity(value);
        set({ backgroundOpacity: opacity });
        document.documentElement.setAttribute('data-background-opacity', String(opacity));
        get().applyThemeToDOM();
      },

      setBackgroundBlurEnabled(enabled) {
        set({ backgroundBlurEnabled: enabled });
        get().applyThemeToDOM();
      },

      setTheme(id) {
        const theme = get().getThemeById(id);
        if (!theme) {
          log.debug('Theme not found', { id });
          return;
        }
        const mode: ThemeMode = theme.id === 'light' && theme.isDefault ? 'light' : theme.id === 'dark' && theme.isDefault ? 'dark' : 'custom';
        set({ currentTheme: theme, currentMode: mode });
        get().applyThemeToDOM();
      },

      createCustomTheme({ name, colors }) {
        const theme: Theme = { id: newCustomThemeId(), name, isDefault: false, colors: completeColors(colors) };
        set({ customThemes: [...get().customThemes, theme] });
        get().broadcastThemeSync();
        return theme.id;
      },

      updateCustomTheme(id, changes) {
        const merge = (theme: Theme): Theme => ({
          ...theme,
          ...(changes.name === undefined ? {} : { name: changes.name }),
          colors: { ...theme.colors, ...changes.colors },
        });
        const { customThemes, currentTheme } = get();
        const isCurrent = currentTheme.id === id && !currentTheme.isDefault;
        set({
          customThemes: customThemes.map((t) => (t.id === id ? merge(t) : t)),
          ...(isCurrent ? { currentTheme: merge(currentTheme) } : {}),
        });
        if (isCurrent) get().applyThemeToDOM();
        else get().broadcastThemeSync();
      },

      deleteCustomTheme(id) {
        if (get().currentTheme.id === id && !get().currentTheme.isDefault) get().setMode('dark');
        set({ customThemes: get().customThemes.filter((t) => t.id !== id) });
        get().broadcastThemeSync();
      },

      duplicateTheme(id, name) {
        const source = get().getThemeById(id);
        if (!source) return null;
        const colors = source.isDefault ? stylesheetColors(source) : { ...source.colors };
        return get().createCustomTheme({ name, colors });
      },

      getThemeById(id) {
        return get().getAllThemes().find((t) => t.id === id);
      },

      getAllThemes() {
        return [DARK_THEME, LIGHT_THEME, ...get().customThemes];
      },

      applySystemTheme() {
        set({ currentTheme: systemPrefersDark() ? DARK_THEME : LIGHT_THEME });
        get().applyThemeToDOM();
      },

      applyThemeToDOM(skipBroadcast = false) {
        if (!skipBroadcast) get().broadcastThemeSync();
        // Coalesced: a burst of changes paints once, with the newest state.
        if (pendingPaint !== null) clearTimeout(pendingPaint);
        pendingPaint = setTimeout(() => {
          pendingPaint = null;
          // The page may be gone by the time the delay ends (a closed window, a finished test).
          if (typeof document === 'undefined') return;
          paintTheme(get());
        }, APPLY_DELAY_MS);
      },

      broadcastThemeSync() {
        const payload: ThemeSyncPayload = { ...fieldsOf(get()), sourceId: PAGE_SOURCE_ID, sequence: nextSequence() };
        AppearanceService.broadcastTheme(payload).catch((error: unknown) => {
          log.error('Failed to broadcast the theme', { error: String(error) });
        });
      },

      applyRemoteTheme(payload) {
        const current = fieldsOf(get());
        set(
          restoreThemeFields(
            {
              ...payload,
              backgroundOpacity: payload.backgroundOpacity ?? 20,
              backgroundBlurEnabled: payload.backgroundBlurEnabled ?? false,
            },
            current,
            false,
          ),
        );
        get().applyThemeToDOM(true);
      },
    }),
    {
      name: THEME_STORAGE_KEY,
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => fieldsOf(state),
      merge: (stored, current) => ({ ...current, ...restoreThemeFields(stored, fieldsOf(current)) }),
    },
  ),
);

/** The broadcast a preview sends: the kept theme's id and name with the working colours. */
export function broadcastPreview(kept: Theme, colors: ThemeColors): void {
  const state = fieldsOf(useThemeStore.getState());
  const payload: ThemeSyncPayload = {
    ...state,
    // Painted as a custom theme, so the other windows show every working colour.
    currentTheme: { ...kept, isDefault: false, colors },
    sourceId: PAGE_SOURCE_ID,
    sequence: nextSequence(),
  };
  AppearanceService.broadcastTheme(payload).catch((error: unknown) => {
    log.error('Failed to broadcast the theme preview', { error: String(error) });
  });
}
