import { useCallback, useEffect, useSyncExternalStore } from 'react';
import { create } from 'zustand';
import { log } from '../shell/frontendLog';
import {
  SETTINGS_CHANNEL,
  SETTINGS_STORAGE_KEY,
  useSettingsStore,
} from '../stores/settingsStore';
import {
  cataloguesVersion,
  isLanguageLoaded,
  isRightToLeft,
  isSupportedLanguage,
  loadLanguage,
  lookup,
  setCurrentLanguage,
  subscribeToCatalogues,
  type LanguageCode,
} from './i18n';

interface OverrideState {
  override: LanguageCode | null;
}

/** A language another window chose, in force until this window's store agrees. */
const useOverride = create<OverrideState>()(() => ({ override: null }));

useSettingsStore.subscribe((state, previous) => {
  if (state.appLanguage !== previous.appLanguage) useOverride.setState({ override: null });
});

function effectiveLanguage(): LanguageCode {
  const requested = useOverride.getState().override ?? useSettingsStore.getState().appLanguage;
  return isSupportedLanguage(requested) ? requested : 'fr';
}

function adoptFromOtherWindow(language: unknown): void {
  if (!isSupportedLanguage(language) || language === effectiveLanguage()) return;
  useOverride.setState({ override: language });
  useSettingsStore.getState().setAppLanguage(language);
}

// One set of listeners per page, however many components translate.
let followers = 0;
let stopFollowing: (() => void) | null = null;

function followOtherWindows(): () => void {
  followers += 1;
  if (followers === 1) {
    const onStorage = (event: StorageEvent) => {
      if (event.key !== SETTINGS_STORAGE_KEY || event.newValue === null) return;
      try {
        const stored = JSON.parse(event.newValue) as { appLanguage?: unknown };
        adoptFromOtherWindow(stored.appLanguage);
      } catch {
        // Unreadable storage counts as empty.
      }
    };
    window.addEventListener('storage', onStorage);
    let channel: BroadcastChannel | null = null;
    try {
      channel = new BroadcastChannel(SETTINGS_CHANNEL);
      channel.onmessage = (event: MessageEvent) => {
        const data = event.data as { type?: unknown; language?: unknown } | null;
        if (data?.type === 'language-change') adoptFromOtherWindow(data.language);
      };
    } catch {
      channel = null;
    }
    stopFollowing = () => {
      window.removeEventListener('storage', onStorage);
      channel?.close();
    };
  }
  return () => {
    followers -= 1;
    if (followers === 0) {
      stopFollowing?.();
      stopFollowing = null;
    }
  };
}

export interface I18n {
  t: (namespace: string, key: string, fallback?: string) => string;
  tc: (key: string, fallback?: string) => string;
  language: LanguageCode;
}

export function useI18n(): I18n {
  const stored = useSettingsStore((s) => s.appLanguage);
  const override = useOverride((s) => s.override);
  const requested = override ?? stored;
  const language: LanguageCode = isSupportedLanguage(requested) ? requested : 'fr';
  // Re-renders when a catalogue arrives; until then lookups give French.
  const version = useSyncExternalStore(subscribeToCatalogues, cataloguesVersion);

  useEffect(() => {
    document.documentElement.dir = isRightToLeft(language) ? 'rtl' : 'ltr';
    document.documentElement.lang = language;
    setCurrentLanguage(language);
    if (!isLanguageLoaded(language)) {
      loadLanguage(language).catch((error: unknown) => {
        log.warn('Failed to load the catalogue of ' + language, { error: String(error) });
      });
    }
  }, [language]);

  useEffect(() => followOtherWindows(), []);

  const t = useCallback(
    (namespace: string, key: string, fallback?: string) => lookup(language, namespace, key, fallback),
    // `version` makes a new function once a catalogue has arrived.
    [language, version],
  );
  const tc = useCallback((key: string, fallback?: string) => t('common', key, fallback), [t]);
  return { t, tc, language };
}
