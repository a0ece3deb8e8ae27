// The listen context as the Listen window shows and edits it: the stored
// answer preferences, the spoken and translation languages, the header's
// summary of the context sources, and the mode, sent whenever it changes.

import { useCallback, useEffect, useState } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { LANGUAGES } from '../../i18n/i18n';
import { log } from '../../shell/frontendLog';
import { DocumentsService } from '../../shell/services/documents';
import { ListenService } from '../../shell/services/listen';
import type { ListenMode } from '../../shell/services/listenTypes';
import { headerSummary } from './contextSetup';
import type { ContextUpdate } from './ListenContextDialog';
import type { Label, Toast } from './listenHookTypes';

const contextMode = (mode: ListenMode) => (mode === 'free' ? 'general' : mode);
const LANGUAGE_CODES = new Set<string>(LANGUAGES.map((l) => l.code));

export function useListenContext(mode: ListenMode, tl: Label, toast: Toast) {
  const [translationLanguage, setTranslationLanguage] = useState<string | null>(null);
  const [prefs, setPrefs] = useState({ responseStyle: 'auto', vocabularyLevel: 'intermediate', responseLength: 'balanced' });
  const [spoken, setSpoken] = useState<string[]>([]);
  const [headerParts, setHeaderParts] = useState('');

  const refreshHeader = useCallback(async () => {
    // The context sources: what a session uses, or would use if it started now.
    const [sources, resume, attachments] = await Promise.all([
      ListenService.getContextSources().catch(() => null),
      DocumentsService.getStatus().catch(() => null),
      DocumentsService.getAttachments().catch(() => []),
    ]);
    setHeaderParts(
      headerSummary(tl, {
        mode,
        hasResume: resume !== null,
        documents: attachments?.length ?? 0,
        hasDescription: (sources?.context?.description ?? '').trim() !== '',
      }),
    );
  }, [mode, tl]);

  const updateContext: ContextUpdate = useCallback(
    async (context, options = {}) => {
      try {
        await ListenService.updateContext(context);
      } catch (error) {
        toast.error(tl('context_update_failed', 'Context update failed'));
        throw error;
      }
      void refreshHeader();
      if (!options.silent) toast.success(options.toast ?? tl('context_apply', 'Apply'));
    },
    [refreshHeader, tl, toast],
  );

  // Opening: the stored preferences.
  useEffect(() => {
    void ListenService.getContext()
      .then((context) => {
        setPrefs({
          responseStyle: context?.responseStyle ?? 'auto',
          vocabularyLevel: context?.vocabularyLevel ?? 'intermediate',
          responseLength: context?.responseLength ?? 'balanced',
        });
        setSpoken(Array.isArray(context?.spokenLanguages) ? context.spokenLanguages : []);
        const language = context?.language;
        if (language && language !== 'auto' && LANGUAGE_CODES.has(language)) setTranslationLanguage(language);
      })
      .catch(() => undefined);
  }, []);

  // Whenever the shown mode changes, and once at opening.
  useEffect(() => {
    ListenService.updateContext({ mode: contextMode(mode) }).catch((error: unknown) =>
      log.warn('Mode update failed', { error: String(error) }),
    );
    void refreshHeader();
  }, [mode, refreshHeader]);

  const setPreference = (key: keyof typeof prefs, value: string) => {
    setPrefs((p) => ({ ...p, [key]: value }));
    void updateContext({ [key]: value }, { silent: true }).catch(() => undefined);
  };

  const toggleSpoken = (code: string | null) => {
    const next = code === null ? [] : spoken.includes(code) ? spoken.filter((c) => c !== code) : [...spoken, code];
    setSpoken(next);
    void updateContext({ spokenLanguages: next }, { silent: true }).catch(() => undefined);
  };

  const chooseTranslation = (code: string | null) => {
    setTranslationLanguage(code);
    trackEvent('listen.translation_toggled');
    ListenService.setPreferredLanguage(code ?? 'auto').catch((error: unknown) =>
      log.warn('set_preferred_language failed', { error: String(error) }),
    );
  };

  return { translationLanguage, prefs, spoken, headerParts, refreshHeader, updateContext, setPreference, toggleSpoken, chooseTranslation };
}
