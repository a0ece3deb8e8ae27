// The theme hooks every window installs at start-up.

import { useEffect } from 'react';
import { AppearanceService } from '../shell/services/appearance';
import { useSubscriptions } from '../shell/subscriptions';
import { useThemeStore } from './themeStore';
import { PAGE_SOURCE_ID, THEME_SYNC_EVENT, ThemeSyncFilter, type ThemeSyncPayload } from './themeSync';

/** The first application, once the stored state has been read. */
export function useThemeInit(): void {
  useEffect(() => {
    const apply = () => {
      const store = useThemeStore.getState();
      if (store.currentMode === 'system') store.applySystemTheme();
      else store.applyThemeToDOM();
      document.documentElement.setAttribute('data-background-opacity', String(useThemeStore.getState().backgroundOpacity));
    };
    if (useThemeStore.persist.hasHydrated()) apply();
    else return useThemeStore.persist.onFinishHydration(apply);
  }, []);
}

/** In mode "system", follows the system's colour-scheme preference. */
export function useSystemTheme(): void {
  const mode = useThemeStore((s) => s.currentMode);
  useEffect(() => {
    if (mode !== 'system' || !useThemeStore.persist.hasHydrated()) return;
    let query: MediaQueryList;
    try {
      query = window.matchMedia('(prefers-color-scheme: dark)');
    } catch {
      return;
    }
    const onChange = () => useThemeStore.getState().applySystemTheme();
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, [mode]);
}

/** Takes over the theme of other windows, never its own echo or an outdated broadcast. */
export function useThemeSync(): void {
  useSubscriptions((add) => {
    const filter = new ThemeSyncFilter(PAGE_SOURCE_ID);
    add(
      AppearanceService.onThemeSync<ThemeSyncPayload>((payload) => {
        if (typeof payload !== 'object' || payload === null || !filter.accept(payload)) return;
        useThemeStore.getState().applyRemoteTheme(payload);
      }),
      THEME_SYNC_EVENT,
    );
  }, []);
}
