// The transcript of the Listen window's session and its conversation: the
// transcript segments, the streamed answer, the requests, the diagnostics, and
// each answered request stored once in the session's "listen" conversation.

import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { log } from '../../shell/frontendLog';
import { ListenConversationService, ListenService } from '../../shell/services/listen';
import type { DebugMetrics, ListenRequest, TranscriptSegment } from '../../shell/services/listenTypes';
import { useSubscriptions } from '../../shell/subscriptions';
import { applySegment, conversationTitle, type TranscriptMessage } from './listenLogic';
import { useRequestStore } from './requestStore';
import type { ListenSessionRecord } from './useListenSession';

const TRANSCRIPT_FAILED = 'Realtime transcription failed';

export function useListenTranscript(session: MutableRefObject<ListenSessionRecord>, listening: boolean) {
  const [messages, setMessages] = useState<TranscriptMessage[]>([]);
  const [question, setQuestion] = useState('');
  const [answer, setAnswer] = useState('');
  const [answerRunning, setAnswerRunning] = useState(false);
  const [metrics, setMetrics] = useState<DebugMetrics | null>(null);
  const [diagnostics, setDiagnostics] = useState({ transcript: 'waiting', answer: 'waiting' });
  const requests = useRequestStore((s) => s.requests);

  const messagesRef = useRef<TranscriptMessage[]>([]);
  messagesRef.current = messages;
  const requestsRef = useRef<ListenRequest[]>([]);
  requestsRef.current = requests;
  const listeningRef = useRef(listening);
  listeningRef.current = listening;

  const fetchRequests = useCallback((connection: number) => {
    ListenService.getRequests().then(
      (list) => useRequestStore.getState().takeFetched(connection, list),
      (error: unknown) => log.warn('get_listen_requests failed', { error: String(error) }),
    );
  }, []);

  // Opening: the requests.
  useEffect(() => {
    fetchRequests(useRequestStore.getState().connection);
  }, [fetchRequests]);

  // The session's answered requests, each stored once in its "listen" conversation.
  useEffect(() => {
    const s = session.current;
    for (const r of requests) {
      if (r.status !== 'answered' || s.stored.has(r.id)) continue;
      if (r.question.trim() === '' || r.answer.trim() === '') continue;
      s.stored.add(r.id);
      const q = r.question.trim();
      const a = r.answer.trim();
      const previous = s.conversation ?? Promise.resolve(null);
      s.conversation = previous.then(async (id) => {
        const now = Date.now();
        const user = { role: 'user' as const, content: q, timestamp: now, type: 'audio' };
        const assistant = { role: 'assistant' as const, content: a, timestamp: now + 1, type: 'audio' };
        try {
          let conversationId = id;
          if (conversationId === null) {
            conversationId = (await ListenConversationService.create(conversationTitle(q), user)).id;
          } else {
            await ListenConversationService.addMessage(conversationId, user);
          }
          await ListenConversationService.addMessage(conversationId, assistant);
          return conversationId;
        } catch (error) {
          log.warn('Storing the answered question failed', { error: String(error) });
          return id;
        }
      });
    }
  }, [requests]);

  useSubscriptions((add) => {
      const onSegment = (segment: TranscriptSegment) =>
        setMessages((m) => applySegment(m, segment, session.current.systemSource ? 'remote' : 'user'));
      add(ListenService.onTranscriptDelta(onSegment), 'realtime:transcript-delta');
      add(
        ListenService.onTranscriptFinal((segment) => {
          onSegment(segment);
          // The diagnostics' transcript is received once a live session has a final line.
          if (listeningRef.current && segment.text.trim() !== '') {
            setDiagnostics((d) => (d.transcript === 'failed' || d.transcript === 'received' ? d : { ...d, transcript: 'received' }));
          }
        }),
        'realtime:transcript-final',
      );
      add(
        ListenService.onAnswerStart((p) => {
          setQuestion(p.question);
          setAnswer('');
          setAnswerRunning(true);
          useRequestStore.getState().setAnswerError(null);
        }),
        'realtime:answer-start',
      );
      add(ListenService.onAnswerChunk((p) => setAnswer(p.accumulated)), 'realtime:answer-chunk');
      add(
        ListenService.onAnswerEnd((p) => {
          setQuestion(p.question);
          if (p.answer.trim() !== '') {
            setAnswer(p.answer);
            useRequestStore.getState().setAnswerError(null);
            setDiagnostics((d) => ({ ...d, answer: 'received' }));
          }
          setAnswerRunning(false);
        }),
        'realtime:answer-end',
      );
      add(ListenService.onAnswerInterrupted(() => setAnswerRunning(false)), 'realtime:answer-interrupted');
      add(
        ListenService.onAnswerError((text) => {
          useRequestStore.getState().setAnswerError(text);
          setAnswerRunning(false);
          setDiagnostics((d) =>
            text === TRANSCRIPT_FAILED ? { ...d, transcript: 'failed' } : { ...d, answer: 'failed' },
          );
        }),
        'realtime:answer-error',
      );
      add(ListenService.onDebugMetrics(setMetrics), 'realtime:debug-metrics');
      add(ListenService.onRequests((list) => useRequestStore.getState().merge(list)), 'realtime:requests');
      add(ListenService.onRequestUpdated((r) => useRequestStore.getState().merge([r])), 'realtime:request-updated');
  }, []);

  /** A new connection starts with an empty transcript and answer, and the requests fetched anew. */
  const resetForConnection = useCallback(() => {
    setMessages([]);
    setQuestion('');
    setAnswer('');
    setAnswerRunning(false);
    setMetrics(null);
    setDiagnostics({ transcript: 'waiting', answer: 'waiting' });
    const connection = useRequestStore.getState().resetForConnection();
    fetchRequests(connection);
  }, [fetchRequests]);

  const clearMessages = useCallback(() => setMessages([]), []);

  return {
    messages,
    question,
    answer,
    answerRunning,
    metrics,
    diagnostics,
    requests,
    messagesRef,
    requestsRef,
    resetForConnection,
    clearMessages,
  };
}
