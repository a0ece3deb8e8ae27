// The Listen window ("#/listen"): the audio check, the mode, start, pause and
// stop of a listening session, its transcript, the streamed answer with its
// cues, the session's requests with their follow-ups, and the context panel.

import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';
import { defaultRehypePlugins, Streamdown } from 'streamdown';
import { trackEvent } from '../../analytics/analytics';
import { DragHandle } from '../../components/DragHandle';
import { ResizeHandle } from '../../components/ResizeHandle';
import { setWindowHeight } from '../../components/resizeWindow';
import { LANGUAGES } from '../../i18n/i18n';
import { useI18n } from '../../i18n/useI18n';
import { listenAnswerErrorText, listenStartErrorText } from '../../shell/backendErrors';
import { log } from '../../shell/frontendLog';
import { AuthService } from '../../shell/services/auth';
import { DocumentsService } from '../../shell/services/documents';
import { ListenConversationService, ListenService } from '../../shell/services/listen';
import { PanelDockService } from '../../shell/services/panelDock';
import { PermissionsService } from '../../shell/services/permissions';
import { WindowsService } from '../../shell/services/windows';
import { useSubscriptions } from '../../shell/subscriptions';
import { useThrottledResize } from '../../shell/window/useThrottledResize';
import { useSettingsStore } from '../../stores/settingsStore';
import { groupQa, serializeQa } from '../notes/qa';
import { headerSummary } from './contextSetup';
import { ListenAudioCheck } from './ListenAudioCheck';
import { useStableToast } from './useStableToast';
import { ListenContextDialog, type ContextUpdate } from './ListenContextDialog';
import { ListenLiveLayout } from './ListenLiveLayout';
import './listen.css';
import {
  REQUEST_LIMIT,
  answerParts,
  applySegment,
  conversationTitle,
  displayTranscript,
  emphasiseCues,
  newestFirst,
  noteTranscript,
  offersSuggestions,
  visibleCues,
  type TranscriptMessage,
} from './listenLogic';
import { LISTEN_MODES, type DebugMetrics, type ListenMode, type ListenRequest, type TranscriptSegment } from './listenTypes';
import {
  base64Of,
  createChunkSender,
  nativeCaptureAvailable,
  pcmLevel,
  startMicPcmCapture,
  type StopCapture,
} from './micPcmCapture';
import { shownRequest, useRequestStore } from './requestStore';
import { useAudioCheck } from './useAudioCheck';

export const CALL_MODE_KEY = 'vorn.listen.callMode';
export const TOAST_MS = 9_000;
export const FOLLOW_UP_LIMIT = 1_000;
/** Presses of Start/Stop this soon after the last accepted one, or after a start ended, are ignored. */
export const LISTEN_TOGGLE_GUARD_MS = 300;
const CONTEXT_TAB_HEIGHT = 720;
const TRANSCRIPT_FAILED = 'Realtime transcription failed';

const REHYPE = Object.entries(defaultRehypePlugins)
  .filter(([name]) => name !== 'raw')
  .map(([, plugin]) => plugin);

type AudioHealth = 'idle' | 'received' | 'no_data' | 'failed';

const CAPTURE_EVENTS: ReadonlyArray<{ event: string; health: AudioHealth; toast?: [string, string] }> = [
  { event: 'realtime:mic-no-signal', health: 'no_data' },
  {
    event: 'realtime:mic-capture-failed',
    health: 'failed',
    toast: [
      'listen_mic_capture_died',
      'Microphone capture stopped unexpectedly. Please restart Listen — if this keeps happening, check your microphone in System Settings.',
    ],
  },
  { event: 'realtime:system-audio-no-signal', health: 'no_data' },
  {
    event: 'realtime:system-audio-capture-died',
    health: 'failed',
    toast: [
      'listen_system_audio_capture_died',
      'System audio capture stopped unexpectedly. Please restart Listen — if this keeps happening, try a different audio output device.',
    ],
  },
];

function readCallMode(): 'meeting' | 'interview' {
  try {
    return localStorage.getItem(CALL_MODE_KEY) === 'meeting' ? 'meeting' : 'interview';
  } catch {
    return 'interview';
  }
}

function writeCallMode(mode: 'meeting' | 'interview'): void {
  try {
    localStorage.setItem(CALL_MODE_KEY, mode);
  } catch {
    // The mode then reads as the default next time.
  }
}

const contextMode = (mode: ListenMode) => (mode === 'free' ? 'general' : mode);
const isMac = () => typeof navigator !== 'undefined' && (navigator.platform ?? '').toUpperCase().includes('MAC');
const LANGUAGE_CODES = new Set<string>(LANGUAGES.map((l) => l.code));

function Markdown({ text }: { text: string }) {
  return (
    <Streamdown skipHtml rehypePlugins={REHYPE} className="text-sm">
      {text}
    </Streamdown>
  );
}

export interface ListenWindowProps {
  isDragging?: boolean;
  listenWindowSizeRef?: MutableRefObject<{ width: number; height: number } | null>;
  onCloseWindow?: () => void;
}

export function ListenWindow({ listenWindowSizeRef }: ListenWindowProps) {
  const { t } = useI18n();
  const tl = useCallback((key: string, fallback: string) => t('listen', key, fallback), [t]);
  const toast = useStableToast();

  const audioSource = useSettingsStore((s) => s.audioSource);
  const setAudioSource = useSettingsStore((s) => s.setAudioSource);
  const [callMode, setCallMode] = useState(readCallMode);
  const mode: ListenMode = audioSource === 'system' ? callMode : 'free';

  const [tab, setTab] = useState<'live' | 'context'>('live');
  const [listening, setListening] = useState(false);
  const [starting, setStarting] = useState(false);
  const [paused, setPaused] = useState(false);
  const [interrupted, setInterrupted] = useState(false);
  const [health, setHealth] = useState<AudioHealth>('idle');
  const [messages, setMessages] = useState<TranscriptMessage[]>([]);
  const [question, setQuestion] = useState('');
  const [answer, setAnswer] = useState('');
  const [answerRunning, setAnswerRunning] = useState(false);
  const [metrics, setMetrics] = useState<DebugMetrics | null>(null);
  const [diagnostics, setDiagnostics] = useState({ transcript: 'waiting', answer: 'waiting' });
  const [translationLanguage, setTranslationLanguage] = useState<string | null>(null);
  const [prefs, setPrefs] = useState({ responseStyle: 'auto', vocabularyLevel: 'intermediate', responseLength: 'balanced' });
  const [spoken, setSpoken] = useState<string[]>([]);
  const [headerParts, setHeaderParts] = useState('');
  const [followUp, setFollowUp] = useState('');
  const [followUpBusy, setFollowUpBusy] = useState(false);
  const [readingFollow, setReadingFollow] = useState(false);

  const requests = useRequestStore((s) => s.requests);
  const selectedId = useRequestStore((s) => s.selectedId);
  const following = useRequestStore((s) => s.following);
  const answerError = useRequestStore((s) => s.answerError);
  const shown = useMemo(() => shownRequest({ requests, selectedId, following }), [requests, selectedId, following]);

  const audioCheck = useAudioCheck(audioSource === 'system' ? 'system' : 'mic');

  // What one session remembers for its note and its conversation.
  const session = useRef({
    startedAt: 0,
    token: '',
    systemSource: false,
    noteAsked: true,
    stored: new Set<string>(),
    conversation: null as Promise<string | null> | null,
  });
  const messagesRef = useRef<TranscriptMessage[]>([]);
  messagesRef.current = messages;
  const requestsRef = useRef<ListenRequest[]>([]);
  requestsRef.current = requests;
  const listeningRef = useRef(false);
  listeningRef.current = listening;
  const startingRef = useRef(false);
  const captureRef = useRef<StopCapture | null>(null);

  const stopOwnCapture = useCallback(() => {
    const stop = captureRef.current;
    captureRef.current = null;
    if (stop) stop();
  }, []);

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

  const fetchRequests = useCallback((connection: number) => {
    ListenService.getRequests().then(
      (list) => useRequestStore.getState().takeFetched(connection, list),
      (error: unknown) => log.warn('get_listen_requests failed', { error: String(error) }),
    );
  }, []);

  // Opening: the requests, the stored preferences, the mode sent once.
  useEffect(() => {
    fetchRequests(useRequestStore.getState().connection);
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
  }, [fetchRequests]);

  // Whenever the shown mode changes, and once at opening.
  useEffect(() => {
    ListenService.updateContext({ mode: contextMode(mode) }).catch((error: unknown) =>
      log.warn('Mode update failed', { error: String(error) }),
    );
    void refreshHeader();
  }, [mode, refreshHeader]);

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

  const askForNote = useCallback(() => {
    const s = session.current;
    if (s.noteAsked) return;
    s.noteAsked = true;
    const transcript = noteTranscript(messagesRef.current);
    if (transcript.trim() === '') return;
    const qa = serializeQa(groupQa(requestsRef.current));
    const args: Record<string, unknown> = {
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
  }, [t, tl, toast]);

  const onConnected = useCallback(() => {
    setMessages([]);
    setQuestion('');
    setAnswer('');
    setAnswerRunning(false);
    setMetrics(null);
    setInterrupted(false);
    setDiagnostics({ transcript: 'waiting', answer: 'waiting' });
    const connection = useRequestStore.getState().resetForConnection();
    fetchRequests(connection);
    void refreshHeader();
  }, [fetchRequests, refreshHeader]);

  const onDisconnected = useCallback(() => {
    setListening(false);
    setPaused(false);
    setHealth('idle');
    stopOwnCapture();
    askForNote();
    setMessages([]);
    void refreshHeader();
    trackEvent('listen.session_stopped');
  }, [askForNote, refreshHeader, stopOwnCapture]);

  // Subscribed once; the handlers read the latest callbacks, so no event is
  // lost to a resubscription while the window renders.
  const latest = useRef({ onConnected, onDisconnected, tl });
  latest.current = { onConnected, onDisconnected, tl };
  useSubscriptions(
    (add) => {
      add(ListenService.onCloseRequested(() => void WindowsService.closeListenWindow()), 'listen:close-requested');
      add(ListenService.onConnected(() => latest.current.onConnected()), 'realtime:connected');
      add(ListenService.onDisconnected(() => latest.current.onDisconnected()), 'realtime:disconnected');
      add(ListenService.onTransportInterrupted(() => setInterrupted(true)), 'realtime:transport-interrupted');
      add(
        ListenService.onServiceUnavailable(() => {
          trackEvent('listen.service_unavailable');
          toast.error(
            latest.current.tl('listen_service_unavailable', 'Listening is temporarily unavailable. Please try again in a few minutes.'),
            TOAST_MS,
          );
        }),
        'realtime:service-unavailable',
      );
      const onSegment = (segment: TranscriptSegment) =>
        setMessages((m) => applySegment(m, segment, session.current.systemSource ? 'remote' : 'user'));
      add(ListenService.onTranscriptDelta(onSegment), 'realtime:transcript-delta');
      add(ListenService.onTranscriptFinal(onSegment), 'realtime:transcript-final');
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
      add(
        ListenService.onMicLevel((level) => {
          if (!listeningRef.current || typeof level !== 'number' || !Number.isFinite(level)) return;
          setHealth((h) => (h === 'failed' ? h : 'received'));
        }),
        'realtime:mic-level',
      );
      for (const entry of CAPTURE_EVENTS) {
        add(
          ListenService.onCaptureEvent(entry.event, () => {
            setHealth(entry.health);
            if (entry.toast) toast.error(latest.current.tl(entry.toast[0], entry.toast[1]), TOAST_MS);
          }),
          entry.event,
        );
      }
    },
    [toast],
  );

  // The diagnostics ask for the recent transcript while a session is live.
  useEffect(() => {
    if (!listening) return;
    const timer = setInterval(() => {
      ListenService.getRecentTranscript().then(
        (lines) => {
          if (lines.some((l) => l.trim() !== '')) {
            setDiagnostics((d) => (d.transcript === 'failed' ? d : { ...d, transcript: 'received' }));
          }
        },
        () => undefined,
      );
    }, 2_000);
    return () => clearInterval(timer);
  }, [listening]);

  const startInPageCapture = useCallback(async (): Promise<boolean> => {
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, sampleRate: 16_000, channelCount: 1 },
      });
    } catch (error) {
      log.warn('getUserMedia failed', { error: String(error) });
      toast.error(tl('listen_mic_access_failed', 'Unable to access microphone. Check microphone permission and try again.'));
      return false;
    }
    const sender = createChunkSender((chunk) => ListenService.sendAudioChunk(base64Of(chunk)));
    const stop = await startMicPcmCapture(
      stream,
      (chunk) => {
        void ListenService.emitMicLevel(pcmLevel(chunk)).catch(() => undefined);
        sender.offer(chunk);
      },
      () => {
        void ListenService.stopSession().catch(() => undefined);
        toast.error(
          tl(
            'listen_mic_capture_died',
            'Microphone capture stopped unexpectedly. Please restart Listen — if this keeps happening, check your microphone in System Settings.',
          ),
          TOAST_MS,
        );
      },
    );
    if (stop === null) {
      stream.getTracks().forEach((track) => track.stop());
      void ListenService.stopSession().catch(() => undefined);
      log.error('The in-page microphone capture did not start');
      toast.error(tl('listen_engine_init_failed', 'Failed to initialize listening engine. Please retry.'));
      return false;
    }
    captureRef.current = stop;
    return true;
  }, [tl, toast]);

  const start = useCallback(async () => {
    if (startingRef.current || listeningRef.current) return;
    startingRef.current = true;
    setStarting(true);
    try {
      const source = audioSource === 'system' ? 'system' : 'mic';
      let micStatus = 'unknown';
      try {
        micStatus = await ListenService.getMicrophoneStatus();
      } catch {
        micStatus = 'unknown';
      }
      if (micStatus === 'denied') {
        // The privacy pane exists on macOS only; elsewhere the warning goes alone.
        const action = isMac()
          ? { label: tl('open_settings', 'Open Settings'), onClick: () => void ListenService.openSettingsPane('microphone') }
          : undefined;
        toast.warning(tl('listen_mic_denied', 'Microphone access is denied. Allow it, then start Listen again.'), TOAST_MS, action);
        return;
      }
      if (micStatus !== 'granted') await PermissionsService.requestMicrophone();
      let token: string | null = null;
      try {
        token = (await AuthService.getAuthState()).token;
      } catch {
        token = null;
      }
      if (!token) {
        toast.error(tl('listen_sign_in_required', 'You need to be signed in before using Listen.'));
        return;
      }
      await audioCheck.stop();
      if (source !== 'system' && !nativeCaptureAvailable()) {
        if (!(await startInPageCapture())) return;
      }
      if (translationLanguage) await ListenService.setPreferredLanguage(translationLanguage).catch(() => undefined);
      const s = session.current;
      s.systemSource = source === 'system';
      try {
        await ListenService.startSession(token, source);
      } catch (error) {
        stopOwnCapture();
        const text = String(error);
        log.warn('Listen start failed', { error: text });
        trackEvent('listen.session_start_failed');
        const action =
          text.includes('system_audio_start_failed') && isMac()
            ? { label: tl('open_settings', 'Open Settings'), onClick: () => void ListenService.openSettingsPane('screen') }
            : undefined;
        toast.error(listenStartErrorText(t, text), TOAST_MS, action);
        return;
      }
      s.startedAt = Date.now();
      s.token = token;
      s.noteAsked = false;
      s.stored = new Set();
      s.conversation = null;
      setListening(true);
      setPaused(false);
      trackEvent('listen.session_started');
    } finally {
      startingRef.current = false;
      setStarting(false);
    }
  }, [audioCheck, audioSource, startInPageCapture, stopOwnCapture, t, tl, toast, translationLanguage]);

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

  const stop = useCallback(() => {
    void ListenService.stopSession().catch(() => undefined);
  }, []);

  // Start and Stop share one place: a second press of a double click would
  // land on the Stop that a quick start just put under the pointer.
  const toggleSettledAt = useRef(-Infinity);
  const toggle = useCallback(() => {
    const now = Date.now();
    if (startingRef.current || now - toggleSettledAt.current < LISTEN_TOGGLE_GUARD_MS) return;
    toggleSettledAt.current = now;
    if (listeningRef.current) {
      stop();
      return;
    }
    void start().finally(() => {
      toggleSettledAt.current = Date.now();
    });
  }, [start, stop]);

  const togglePause = useCallback(async () => {
    try {
      if (paused) {
        await ListenService.resume();
        setPaused(false);
      } else {
        await ListenService.pause();
        setPaused(true);
      }
    } catch (error) {
      log.warn('Pause or resume failed', { error: String(error) });
    }
  }, [paused]);

  const chooseMode = (next: ListenMode) => {
    if (next === 'free') {
      void setAudioSource('mic');
      return;
    }
    writeCallMode(next);
    setCallMode(next);
    void setAudioSource('system');
  };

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

  // The context tab asks for room: up to 720 pixels or 85 % of the screen.
  const openTab = async (next: 'live' | 'context') => {
    setTab(next);
    if (next !== 'context') return;
    const available = window.screen?.availHeight;
    const target = available ? Math.min(CONTEXT_TAB_HEIGHT, Math.floor(0.85 * available)) : CONTEXT_TAB_HEIGHT;
    if (window.innerHeight < target) {
      try {
        await setWindowHeight(target);
        await PanelDockService.reflow();
      } catch (error) {
        log.warn('Context tab resize failed', { error: String(error) });
      }
    }
  };

  // The page's own height follows its content until the user resizes it.
  const autoHeight = useRef(true);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const fitHeight = useCallback(() => {
    const root = rootRef.current;
    if (!autoHeight.current || !root) return;
    const wanted = Math.min(800, Math.max(200, root.scrollHeight));
    if (listenWindowSizeRef) listenWindowSizeRef.current = { width: window.innerWidth, height: wanted };
    if (wanted > window.innerHeight + 10) void setWindowHeight(wanted).catch(() => undefined);
  }, [listenWindowSizeRef]);
  useThrottledResize({
    triggerResize: fitHeight,
    deps: [messages.length, answer, requests.length, tab],
    isRealtime: answerRunning,
    initialDelayMs: 300,
    throttleMs: 150,
  });

  // While an answer streams in following mode the live events lead; otherwise the request.
  const followLive = shown === null || (answerRunning && following);
  const shownAnswer = followLive ? answer : shown.answer;
  const shownQuestion = followLive ? question : shown.question;
  const translation = shown ? shown.translationLanguage !== null && shown.translationLanguage !== undefined : translationLanguage !== null;
  const parts = answerParts(shownAnswer, shownQuestion, translation);
  const cues = shown ? visibleCues(shown.cues, shownAnswer) : [];
  const transcript = displayTranscript(messages, session.current.systemSource);
  const live = listening || starting;
  const parent = shown?.parentId ? requests.find((r) => r.id === shown.parentId) : undefined;
  const canFollowUp = shown !== null && offersSuggestions(shown);

  const statusLine = interrupted && !listening
    ? tl('network_interrupted', 'Connection interrupted. Received content remains visible. When the network returns, restart Listen. Missed audio cannot be recovered.')
    : listening
      ? paused
        ? tl('status_paused', 'Paused')
        : tl('status_listening', 'Listening')
      : starting
        ? tl('status_starting', 'Starting…')
        : tl('status_idle', 'Ready');

  return (
    <div
      ref={rootRef}
      data-view="listen"
      data-listening={listening ? 'true' : 'false'}
      data-paused={paused ? 'true' : 'false'}
      className="glass-card relative flex h-full w-full flex-col gap-2 overflow-hidden rounded-2xl p-3 text-[var(--theme-text)]"
    >
      <header className="draggable-area group relative flex items-center gap-2 pt-2">
        <DragHandle />
        <h1 className="text-sm font-semibold">{t('windows', 'listen_title', 'Listen')}</h1>
        {headerParts !== '' && <span className="text-xs opacity-70">{headerParts}</span>}
        <span className="flex-1" />
        <button type="button" className="no-drag" data-action="listen-tab-live" aria-pressed={tab === 'live'} onClick={() => void openTab('live')}>
          {tl('tab_live', 'Live')}
        </button>
        <button type="button" className="no-drag" data-action="listen-tab-context" aria-pressed={tab === 'context'} onClick={() => void openTab('context')}>
          {tl('tab_context', 'Context')}
        </button>
      </header>

      {tab === 'context' ? (
        <ListenContextDialog mode={mode} updateContext={updateContext} onClose={() => setTab('live')} />
      ) : (
        <ListenLiveLayout>
          <div className="flex flex-wrap items-center gap-1" role="group">
            {LISTEN_MODES.map((m) => (
              <button
                key={m}
                type="button"
                data-action="listen-mode"
                data-mode={m}
                aria-pressed={mode === m}
                disabled={live}
                onClick={() => chooseMode(m)}
                className={mode === m ? 'rounded-full bg-white/20 px-2' : 'rounded-full px-2 opacity-70'}
              >
                {m === 'free'
                  ? tl('mode_free', 'My voice')
                  : m === 'meeting'
                    ? tl('mode_meeting', 'Meeting')
                    : tl('mode_interview', 'Interview')}
              </button>
            ))}
          </div>

          <div className="flex flex-wrap items-center gap-2">
            <button type="button" data-action="listen-toggle" disabled={starting} onClick={toggle}>
              {listening ? tl('stop', 'Stop') : tl('start', 'Start')}
            </button>
            {listening && (
              <button type="button" data-action="listen-pause" onClick={() => void togglePause()}>
                {paused ? tl('resume', 'Resume') : tl('pause', 'Pause')}
              </button>
            )}
            {!live && !audioCheck.running && (
              <button type="button" data-action="listen-audio-check" onClick={() => void audioCheck.start()}>
                {tl('audio_check', 'Test audio')}
              </button>
            )}
            <span data-field="listen-status" className="text-xs opacity-80">
              {statusLine}
            </span>
            {listening && (
              <span data-field="listen-audio-health" data-health={health} className="text-xs">
                {health === 'received'
                  ? tl('health_received', 'Audio received')
                  : health === 'no_data'
                    ? tl('health_no_data', 'No audio')
                    : health === 'failed'
                      ? tl('health_failed', 'Audio capture failed')
                      : tl('health_waiting', 'Waiting for audio…')}
              </span>
            )}
          </div>

          {!live && <ListenAudioCheck state={audioCheck.state} />}

          <details className="text-xs">
            <summary>{tl('preferences', 'Answer preferences')}</summary>
            <div className="flex flex-wrap gap-2">
              <PreferenceSelect
                label={tl('pref_style', 'Style')}
                value={prefs.responseStyle}
                values={['auto', 'natural', 'structured']}
                onChange={(v) => setPreference('responseStyle', v)}
              />
              <PreferenceSelect
                label={tl('pref_vocabulary', 'Vocabulary')}
                value={prefs.vocabularyLevel}
                values={['simple', 'intermediate', 'advanced']}
                onChange={(v) => setPreference('vocabularyLevel', v)}
              />
              <PreferenceSelect
                label={tl('pref_length', 'Length')}
                value={prefs.responseLength}
                values={['short', 'balanced', 'long']}
                onChange={(v) => setPreference('responseLength', v)}
              />
              <label className="flex items-center gap-1">
                {tl('translation', 'Translation')}
                <select
                  data-field="listen-translation"
                  value={translationLanguage ?? 'auto'}
                  onChange={(e) => chooseTranslation(e.target.value === 'auto' ? null : e.target.value)}
                >
                  <option value="auto">{tl('translation_off', 'Off')}</option>
                  {LANGUAGES.map((l) => (
                    <option key={l.code} value={l.code}>
                      {l.name}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <fieldset disabled={live} className="flex flex-wrap gap-1" data-field="listen-spoken-languages">
              <legend>{tl('spoken_languages', 'Spoken languages')}</legend>
              <button type="button" aria-pressed={spoken.length === 0} onClick={() => toggleSpoken(null)}>
                {tl('spoken_auto', 'Auto')}
              </button>
              {LANGUAGES.map((l) => (
                <button key={l.code} type="button" aria-pressed={spoken.includes(l.code)} onClick={() => toggleSpoken(l.code)}>
                  {l.name}
                </button>
              ))}
            </fieldset>
          </details>

          <section data-view="listen-transcript" className="max-h-40 overflow-y-auto text-sm">
            {transcript.map((m) => (
              <p key={m.key} data-side={m.side} data-final={m.isFinal ? 'true' : 'false'}>
                <span className="font-semibold">
                  {m.side === 'remote' ? tl('transcript_other', 'Other side') : tl('transcript_you', 'You')}:{' '}
                </span>
                {m.text}
              </p>
            ))}
          </section>

          <section data-view="listen-answer" data-running={answerRunning ? 'true' : 'false'} className="flex flex-col gap-1">
            {answerError !== null && (
              <div data-field="listen-answer-error" className="text-xs text-red-400">
                {listenAnswerErrorText(t, answerError)}
              </div>
            )}
            {parts.question !== '' && <h2 className="text-sm font-semibold">{parts.question}</h2>}
            {parts.translatedQuestion && <h3 className="text-xs opacity-80">{parts.translatedQuestion}</h3>}
            {parts.original !== '' && (
              <div data-field="listen-answer-text">
                <Markdown text={emphasiseCues(parts.original, cues)} />
              </div>
            )}
            {parts.translated !== null && parts.translated !== '' && (
              <div className="border-t border-white/10 pt-1">
                <Markdown text={emphasiseCues(parts.translated, cues)} />
              </div>
            )}
          </section>

          {readingFollow && (
            <button type="button" data-action="listen-reading-follow">
              {tl('follow_my_voice', 'Follow my voice')}
            </button>
          )}

          <section data-view="listen-cues" className="text-xs">
            {answerRunning || shown?.status === 'generating' ? (
              <span className="opacity-70">{tl('cues_pending', 'Key points appear when the answer is complete.')}</span>
            ) : (
              cues.length > 0 && (
                <ol className="list-decimal pl-4">
                  {cues.map((c) => (
                    <li key={c}>{c}</li>
                  ))}
                </ol>
              )
            )}
          </section>

          <section data-view="listen-requests" className="flex flex-col gap-1 text-xs">
            {!following && (
              <button type="button" data-action="listen-follow-latest" onClick={() => useRequestStore.getState().follow()}>
                {tl('follow_latest', 'Follow the latest answer')}
              </button>
            )}
            {parent && (
              <button type="button" data-action="listen-back-to-parent" onClick={() => useRequestStore.getState().select(parent.id)}>
                {tl('back_to_parent', 'Back to the question')}
              </button>
            )}
            {requests.length >= REQUEST_LIMIT && (
              <div className="text-amber-500">{tl('request_limit', 'This session has reached its limit of 200 questions.')}</div>
            )}
            <ul className="flex max-h-40 flex-col gap-1 overflow-y-auto">
              {newestFirst(requests).map((r) => (
                <li
                  key={r.id}
                  data-request-id={r.id}
                  data-status={r.status}
                  className={r.status === 'generating' ? 'rounded bg-white/15 px-1' : 'px-1'}
                >
                  <button type="button" aria-current={shown?.id === r.id} onClick={() => useRequestStore.getState().select(r.id)}>
                    {r.question}
                  </button>{' '}
                  <span className="opacity-70">{tl(`status_${r.status}`, r.status)}</span>
                  {(r.status === 'available' || r.status === 'incomplete') && (
                    <button
                      type="button"
                      data-action="listen-request-answer"
                      onClick={() =>
                        void ListenService.promoteRequest(r.id).catch((error: unknown) =>
                          log.warn('promote_listen_request failed', { error: String(error) }),
                        )
                      }
                    >
                      {r.status === 'incomplete' ? tl('retry', 'Retry') : tl('answer', 'Answer')}
                    </button>
                  )}
                </li>
              ))}
            </ul>
            {canFollowUp && shown && (
              <>
                <div className="flex flex-wrap gap-1">
                  {shown.suggestions.map((s) => (
                    <button
                      key={s.label}
                      type="button"
                      data-action="listen-suggestion"
                      disabled={followUpBusy}
                      onClick={() => void sendFollowUp(shown, s.instruction)}
                    >
                      {s.label}
                    </button>
                  ))}
                </div>
                <div className="flex gap-1">
                  <input
                    data-action="listen-follow-up"
                    className="flex-1 rounded border border-[var(--theme-border)] bg-transparent px-2"
                    maxLength={FOLLOW_UP_LIMIT}
                    value={followUp}
                    placeholder={tl('follow_up_placeholder', 'Ask a follow-up')}
                    onChange={(e) => setFollowUp(e.target.value.slice(0, FOLLOW_UP_LIMIT))}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter') void sendFollowUp(shown, followUp);
                    }}
                  />
                  <button
                    type="button"
                    data-action="listen-follow-up-send"
                    disabled={followUpBusy || followUp.trim() === ''}
                    onClick={() => void sendFollowUp(shown, followUp)}
                  >
                    {tl('send', 'Send')}
                  </button>
                </div>
              </>
            )}
          </section>

          <details className="text-[10px] opacity-70" data-field="listen-diagnostics">
            <summary>{tl('diagnostics', 'Diagnostics')}</summary>
            <div>
              {tl('diag_transcript', 'Transcript')}: {diagnostics.transcript} · {tl('diag_answer', 'Answer')}: {diagnostics.answer}
              {interrupted ? ` · ${tl('diag_interrupted', 'connection interrupted')}` : ''}
            </div>
            {metrics && (
              <div data-field="listen-debug-metrics">
                stt {metrics.sttMs ?? '–'} ms · first token {metrics.firstTokenMs ?? '–'} ms · total {metrics.totalAnswerMs ?? '–'} ms
              </div>
            )}
          </details>
        </ListenLiveLayout>
      )}
      <ResizeHandle
        minWidth={400}
        maxWidth={1400}
        minHeight={200}
        maxHeight={800}
        onResizeStart={() => {
          autoHeight.current = false;
        }}
      />
    </div>
  );
}

function PreferenceSelect({
  label,
  value,
  values,
  onChange,
}: {
  label: string;
  value: string;
  values: string[];
  onChange: (value: string) => void;
}) {
  const { t } = useI18n();
  return (
    <label className="flex items-center gap-1">
      {label}
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        {values.map((v) => (
          <option key={v} value={v}>
            {t('listen', `pref_${v}`, v)}
          </option>
        ))}
      </select>
    </label>
  );
}
