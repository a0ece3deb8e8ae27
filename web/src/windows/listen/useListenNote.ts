// The note made when a listening session stops: its transcript and its
// questions and answers go to the core, once per session.

import { useCallback, type MutableRefObject } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { log } from '../../shell/frontendLog';
import { ListenService } from '../../shell/services/listen';
import type { ListenRequest } from '../../shell/services/listenTypes';
import { groupQa, serializeQa } from '../notes/qa';
import type { Toast, Translate } from './listenHookTypes';
import { noteTranscript, type TranscriptMessage } from './listenLogic';
import type { ListenSessionRecord } from './useListenSession';

export function useListenNote(
  session: MutableRefObject<ListenSessionRecord>,
  messagesRef: MutableRefObject<TranscriptMessage[]>,
  requestsRef: MutableRefObject<ListenRequest[]>,
  t: Translate,
  toast: Toast,
): () => void {
  const askForNote = useCallback(() => {
    const s = session.current;
    if (s.noteAsked) return;
    s.noteAsked = true;
    const transcript = noteTranscript(messagesRef.current);
    if (transcript.trim() === '') return;
    const qa = serializeQa(groupQa(requestsRef.current));
    const args: Parameters<typeof ListenService.generateNote>[0] = {
      transcript,
      token: s.token,
      durationSec: Math.max(0, Math.round((Date.now() - s.startedAt) / 1000)),
      sessionStartedAt: s.startedAt,
    };
    if (qa !== undefined) args.qa = qa;
    ListenService.generateNote(args).then(
      (note) => {
        // null: the transcript was too short for a note, and none was written.
        if (note === null || note === undefined) return;
        trackEvent('notes.created_auto');
        toast.success(t('toasts', 'note_generated', 'Note generated'));
      },
      (error: unknown) => {
        trackEvent('notes.create_auto_failed');
        log.error('Automatic note failed', { error: String(error) });
        toast.error(t('notes', 'generation_error', 'Generation error'));
      },
    );
  }, [messagesRef, requestsRef, session, t, toast]);
  return askForNote;
}
