// A listening session of the Listen window: its start (microphone permission,
// token, the page's own capture where the shell has none), pause, stop and
// the guard between quick presses, and the state the connection reports.

import { useCallback, useRef, useState } from 'react';
import { trackEvent } from '../../analytics/analytics';
import { base64Of, createChunkSender, nativeCaptureAvailable, pcmLevel, startMicPcmCapture, type StopCapture } from '../../audio/micPcmCapture';
import { listenStartErrorText } from '../../shell/backendErrors';
import { log } from '../../shell/frontendLog';
import { AuthService } from '../../shell/services/auth';
import { ListenService } from '../../shell/services/listen';
import { PermissionsService } from '../../shell/services/permissions';
import { WindowsService } from '../../shell/services/windows';
import { useSubscriptions } from '../../shell/subscriptions';
import type { Label, Toast, Translate } from './listenHookTypes';

export const TOAST_MS = 9_000;
/** Presses of Start/Stop this soon after the last accepted one, or after a start ended, are ignored. */
export const LISTEN_TOGGLE_GUARD_MS = 300;

export type AudioHealth = 'idle' | 'received' | 'no_data' | 'failed';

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

const isMac = () => typeof navigator !== 'undefined' && (navigator.platform ?? '').toUpperCase().includes('MAC');

/** What one session remembers for its note and its conversation. */
export interface ListenSessionRecord {
  startedAt: number;
  token: string;
  systemSource: boolean;
  noteAsked: boolean;
  stored: Set<string>;
  conversation: Promise<string | null> | null;
}

export interface ListenSessionOptions {
  audioSource: string;
  translationLanguage: string | null;
  audioCheck: { stop: () => Promise<void> };
  t: Translate;
  tl: Label;
  toast: Toast;
  /** A connection came up; the session's own state is reset already. */
  onConnected: () => void;
  /** The connection went; the session's own state and capture are stopped already. */
  onDisconnected: () => void;
}

export function useListenSession({ audioSource, translationLanguage, audioCheck, t, tl, toast, ...handlers }: ListenSessionOptions) {
  const [listening, setListening] = useState(false);
  const [starting, setStarting] = useState(false);
  const [paused, setPaused] = useState(false);
  const [interrupted, setInterrupted] = useState(false);
  const [health, setHealth] = useState<AudioHealth>('idle');

  const session = useRef<ListenSessionRecord>({
    startedAt: 0,
    token: '',
    systemSource: false,
    noteAsked: true,
    stored: new Set<string>(),
    conversation: null,
  });
  const listeningRef = useRef(false);
  listeningRef.current = listening;
  const startingRef = useRef(false);
  const captureRef = useRef<StopCapture | null>(null);

  const stopOwnCapture = useCallback(() => {
    const stop = captureRef.current;
    captureRef.current = null;
    if (stop) stop();
  }, []);

  const handlersRef = useRef(handlers);
  handlersRef.current = handlers;

  const onConnected = useCallback(() => {
    setInterrupted(false);
    handlersRef.current.onConnected();
  }, []);

  const onDisconnected = useCallback(() => {
    setListening(false);
    setPaused(false);
    setHealth('idle');
    stopOwnCapture();
    handlersRef.current.onDisconnected();
    trackEvent('listen.session_stopped');
  }, [stopOwnCapture]);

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

  return { listening, starting, paused, interrupted, health, session, start, stop, toggle, togglePause };
}
