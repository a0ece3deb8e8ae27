import { normalizeLanguage, type LanguageCode } from '../i18n/i18n';
import { SETTINGS_STORAGE_KEY } from '../stores/settingsStore';

/** The language a page starts in: the stored one when it is supported, else English. */
export function firstLanguage(storage: Pick<Storage, 'getItem'> = localStorage): LanguageCode {
  try {
    const text = storage.getItem(SETTINGS_STORAGE_KEY);
    if (text === null) return normalizeLanguage(null);
    const stored = JSON.parse(text) as { appLanguage?: unknown } | null;
    return normalizeLanguage(stored?.appLanguage);
  } catch {
    // Storage that cannot be read counts as empty.
    return normalizeLanguage(null);
  }
}
