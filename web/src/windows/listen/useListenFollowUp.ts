// The follow-up of the shown request: the instruction being typed, its sending
// (the new request is then shown), and whether the core offers reading follow
// for the shown request's language.

import { useCallback, useEffect, useState } from 'react';
import { listenAnswerErrorText } from '../../shell/backendErrors';
import { log } from '../../shell/frontendLog';
import { ListenService } from '../../shell/services/listen';
import type { ListenRequest } from '../../shell/services/listenTypes';
import { useSettingsStore } from '../../stores/settingsStore';
import type { Toast, Translate } from './listenHookTypes';
import { useRequestStore } from './requestStore';

export const FOLLOW_UP_LIMIT = 1_000;

export function useListenFollowUp(shown: ListenRequest | null, t: Translate, toast: Toast) {
  const [followUp, setFollowUp] = useState('');
  const [followUpBusy, setFollowUpBusy] = useState(false);
  const [readingFollow, setReadingFollow] = useState(false);

  // The reading-follow button shows only where the core offers the feature.
  const shownId = shown?.id ?? null;
  const shownLanguage = shown?.translationLanguage ?? null;
  const appLanguage = useSettingsStore((st) => st.appLanguage);
  useEffect(() => {
    if (shownId === null) {
      setReadingFollow(false);
      return;
    }
    let live = true;
    ListenService.readingFollowAvailable(shownLanguage ?? appLanguage).then(
      (available) => live && setReadingFollow(available === true),
      () => live && setReadingFollow(false),
    );
    return () => {
      live = false;
    };
  }, [appLanguage, shownId, shownLanguage]);

  const sendFollowUp = useCallback(
    async (parent: ListenRequest, instruction: string) => {
      const text = instruction.trim().slice(0, FOLLOW_UP_LIMIT);
      if (text === '' || followUpBusy) return;
      setFollowUpBusy(true);
      try {
        const created = await ListenService.followUp(parent.id, text);
        const store = useRequestStore.getState();
        store.merge([created]);
        store.select(created.id);
        setFollowUp('');
      } catch (error) {
        log.warn('Follow-up failed', { error: String(error) });
        toast.error(listenAnswerErrorText(t, String(error)));
      } finally {
        setFollowUpBusy(false);
      }
    },
    [followUpBusy, t, toast],
  );

  return { followUp, setFollowUp, followUpBusy, readingFollow, sendFollowUp };
}
