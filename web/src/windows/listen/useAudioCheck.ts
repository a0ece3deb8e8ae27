// The audio check of the Listen window: a short local test of the chosen
// source. Natively it polls the core every 150 ms; a shell without native
// capture tests the microphone in the page with the same level rule.

import { useCallback, useEffect, useRef, useState } from 'react';
import { log } from '../../shell/frontendLog';
import { AudioCheckService } from '../../shell/services/listen';
import { PermissionsService } from '../../shell/services/permissions';
import { nativeCaptureAvailable, pcmLevel, startMicPcmCapture, type StopCapture } from '../../audio/micPcmCapture';

export const POLL_MS = 150;
export const CHECK_LIMIT_MS = 15_000;
export const DETECTED_LEVEL = 0.005;
export const MICROPHONE_ACCESS_FAILED = 'microphone_access_failed';

export interface AudioCheckState {
  starting: boolean;
  active: boolean;
  received: boolean;
  detected: boolean;
  level: number;
  failed: boolean;
  ranBefore: boolean;
  error: string | null;
}

const IDLE: AudioCheckState = {
  starting: false,
  active: false,
  received: false,
  detected: false,
  level: 0,
  failed: false,
  ranBefore: false,
  error: null,
};

function newId(): string {
  return crypto.randomUUID();
}

export function useAudioCheck(source: string) {
  const [state, setState] = useState<AudioCheckState>(IDLE);
  const run = useRef<{ id: string; stop: () => Promise<void> } | null>(null);
  const mounted = useRef(true);

  const update = useCallback((change: Partial<AudioCheckState>) => {
    if (mounted.current) setState((s) => ({ ...s, ...change }));
  }, []);

  const stop = useCallback(async () => {
    const current = run.current;
    run.current = null;
    if (current) await current.stop();
  }, []);

  const startNative = useCallback(
    async (id: string) => {
      let poll: ReturnType<typeof setInterval> | null = null;
      let limit: ReturnType<typeof setTimeout> | null = null;
      let stopped = false;
      const finish = async (failed?: boolean) => {
        if (stopped) return;
        stopped = true;
        if (poll !== null) clearInterval(poll);
        if (limit !== null) clearTimeout(limit);
        if (run.current?.id === id) run.current = null;
        let stopFailed = false;
        try {
          await AudioCheckService.stop(id);
        } catch (error) {
          stopFailed = true;
          log.warn('Audio check stop failed', { error: String(error) });
        }
        update({ active: false, starting: false, level: 0, ...(failed || stopFailed ? { failed: true } : {}) });
      };
      run.current = { id, stop: () => finish() };
      try {
        await AudioCheckService.start(id, source);
      } catch (error) {
        update({ failed: true, starting: false, error: String(error) });
        stopped = true;
        if (run.current?.id === id) run.current = null;
        await AudioCheckService.stop(id).catch(() => undefined);
        update({ active: false, level: 0 });
        return;
      }
      if (stopped) return;
      update({ starting: false, active: true });
      limit = setTimeout(() => void finish(), CHECK_LIMIT_MS);
      poll = setInterval(() => {
        AudioCheckService.status(id).then(
          (status) => {
            if (stopped) return;
            update({
              active: status.active,
              received: status.received,
              detected: status.detected,
              level: status.level,
              failed: status.failed,
            });
            if (!status.active) void finish();
          },
          (error: unknown) => {
            log.warn('Audio check status failed', { error: String(error) });
            void finish(true);
          },
        );
      }, POLL_MS);
    },
    [source, update],
  );

  const startInPage = useCallback(
    async (id: string) => {
      let stream: MediaStream;
      try {
        stream = await navigator.mediaDevices.getUserMedia({
          audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 1 },
        });
      } catch (error) {
        update({ failed: true, starting: false, error: String(error) });
        return;
      }
      let stopCapture: StopCapture | null = null;
      let limit: ReturnType<typeof setTimeout> | null = null;
      let stopped = false;
      const finish = async (failed = false) => {
        if (stopped) return;
        stopped = true;
        if (limit !== null) clearTimeout(limit);
        if (run.current?.id === id) run.current = null;
        if (stopCapture) stopCapture();
        else stream.getTracks().forEach((t) => t.stop());
        update({ active: false, starting: false, level: 0, ...(failed ? { failed: true } : {}) });
      };
      run.current = { id, stop: () => finish() };
      stopCapture = await startMicPcmCapture(
        stream,
        (chunk) => {
          if (stopped) return;
          const level = pcmLevel(chunk);
          setState((s) => ({ ...s, received: true, level, detected: s.detected || level >= DETECTED_LEVEL }));
        },
        () => void finish(true),
      );
      if (stopCapture === null) {
        await finish(true);
        return;
      }
      if (stopped) {
        stopCapture();
        return;
      }
      update({ starting: false, active: true });
      limit = setTimeout(() => void finish(), CHECK_LIMIT_MS);
    },
    [update],
  );

  const start = useCallback(async () => {
    await stop();
    const id = newId();
    setState({ ...IDLE, starting: true, ranBefore: true });
    if (source !== 'system') {
      const access = await PermissionsService.requestMicrophone();
      if (!access.granted) {
        update({ starting: false, failed: true, error: MICROPHONE_ACCESS_FAILED });
        return;
      }
    }
    if (source !== 'system' && !nativeCaptureAvailable()) await startInPage(id);
    else await startNative(id);
  }, [source, startInPage, startNative, stop, update]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      void stop();
    };
  }, [stop]);

  const running = state.starting || state.active;
  return { state, running, start, stop };
}
