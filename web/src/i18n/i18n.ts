// Catalogues and lookup. French ships inside the main bundle and is the
// fallback for every key; each other language is its own chunk, fetched the
// first time a window needs it.

import fr from './locales/fr';
import type { Catalogue, Namespace } from './types';

export type { Catalogue, Namespace } from './types';

export const LANGUAGES = [
  { code: 'fr', name: 'Français', rtl: false },
  { code: 'en', name: 'English', rtl: false },
  { code: 'es', name: 'Español', rtl: false },
  { code: 'de', name: 'Deutsch', rtl: false },
  { code: 'it', name: 'Italiano', rtl: false },
  { code: 'pt', name: 'Português', rtl: false },
  { code: 'ja', name: '日本語', rtl: false },
  { code: 'zh', name: '中文', rtl: false },
  { code: 'hi', name: 'हिन्दी', rtl: false },
  { code: 'fa', name: 'فارسی', rtl: true },
  { code: 'ar', name: 'العربية', rtl: true },
  { code: 'is', name: 'Íslenska', rtl: false },
] as const;

export type LanguageCode = (typeof LANGUAGES)[number]['code'];

/** The language a page falls back to when the stored one is missing or unknown. */
export const DEFAULT_LANGUAGE: LanguageCode = 'en';

const CODES = new Set<string>(LANGUAGES.map((l) => l.code));

export function isSupportedLanguage(code: unknown): code is LanguageCode {
  return typeof code === 'string' && CODES.has(code);
}

export function isRightToLeft(code: unknown): boolean {
  return code === 'fa' || code === 'ar';
}

/**
 * The one place where a stored or received language code is made valid, so the
 * boot, the settings store and every window agree on the same language.
 */
export function normalizeLanguage(code: unknown): LanguageCode {
  return isSupportedLanguage(code) ? code : DEFAULT_LANGUAGE;
}

type Loader = () => Promise<{ default: Catalogue }>;

const LOADERS: Record<Exclude<LanguageCode, 'fr'>, Loader> = {
  en: () => import('./locales/en'),
  es: () => import('./locales/es'),
  de: () => import('./locales/de'),
  it: () => import('./locales/it'),
  pt: () => import('./locales/pt'),
  ja: () => import('./locales/ja'),
  zh: () => import('./locales/zh'),
  hi: () => import('./locales/hi'),
  fa: () => import('./locales/fa'),
  ar: () => import('./locales/ar'),
  is: () => import('./locales/is'),
};

const loaded = new Map<LanguageCode, Catalogue>([['fr', fr]]);
const pending = new Map<LanguageCode, Promise<void>>();
const loadListeners = new Set<() => void>();
let loadedVersion = 0;

export function isLanguageLoaded(code: LanguageCode): boolean {
  return loaded.has(code);
}

/** Resolves once the catalogue is in memory; concurrent calls share one load. */
export function loadLanguage(code: LanguageCode): Promise<void> {
  if (loaded.has(code)) return Promise.resolve();
  const inFlight = pending.get(code);
  if (inFlight) return inFlight;
  const loader = LOADERS[code as Exclude<LanguageCode, 'fr'>];
  const load = loader()
    .then((module) => {
      loaded.set(code, module.default);
      loadedVersion += 1;
      for (const listener of [...loadListeners]) listener();
    })
    .finally(() => {
      // Forgotten either way, so a failed load is tried again at the next change.
      pending.delete(code);
    });
  pending.set(code, load);
  return load;
}

/** For `useSyncExternalStore`: changes whenever a catalogue arrives. */
export function subscribeToCatalogues(listener: () => void): () => void {
  loadListeners.add(listener);
  return () => {
    loadListeners.delete(listener);
  };
}

export function cataloguesVersion(): number {
  return loadedVersion;
}

function follow(catalogue: Catalogue | undefined, namespace: string, key: string): string | undefined {
  let node: unknown = catalogue?.[namespace as Namespace];
  for (const part of key.split('.')) {
    if (typeof node !== 'object' || node === null) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return typeof node === 'string' ? node : undefined;
}

/** Lookup over a given set of catalogues; `lookup` uses the page's own. */
export function lookupIn(
  catalogues: ReadonlyMap<string, Catalogue>,
  language: string,
  namespace: string,
  key: string,
  fallback?: string,
): string {
  try {
    const french = catalogues.get('fr');
    const own = catalogues.get(language) ?? french;
    const found = follow(own, namespace, key);
    if (found !== undefined) return found;
    if (language !== 'fr') {
      const inFrench = follow(french, namespace, key);
      if (inFrench !== undefined) return inFrench;
    }
  } catch {
    // A malformed catalogue reads as a missing key.
  }
  return fallback ?? key;
}

export function lookup(language: string, namespace: string, key: string, fallback?: string): string {
  return lookupIn(loaded, language, namespace, key, fallback);
}

/** Fills `{name}` or `{{name}}` placeholders; the namespace decides which form its texts use. */
export function format(text: string, values: Record<string, string | number>): string {
  return text.replace(/\{\{(\w+)\}\}|\{(\w+)\}/g, (whole, double?: string, single?: string) => {
    const name = double ?? single ?? '';
    return name in values ? String(values[name]) : whole;
  });
}

// The language of the page's last rendered translation hook, for texts made
// outside components (the error centre's sentences).
let pageLanguage: LanguageCode = 'fr';

export function currentLanguage(): LanguageCode {
  return pageLanguage;
}

export function setCurrentLanguage(code: LanguageCode): void {
  pageLanguage = code;
}
