import { useCallback, useEffect, useRef, useState } from 'react';
import { PermissionsService } from '../../shell/services/permissions';
import {
  ScreenCaptureService,
  type CaptureMonitor,
  type FrameReference,
  type ScreenWatchStatus,
} from '../../shell/services/screenCapture';
import { WindowsService } from '../../shell/services/windows';

export const SCREEN_POLL_MS = 1_000;
export const PICKER_HIGHLIGHT_MS = 3_700;
export const PERMISSION_NOTICE_MS = 9_000;
export const CHAT_FRAME_MAX_AGE_MS = 1_500;

/** A message for the window to show, by translation key, with an optional action. */
export interface ScreenNotice {
  key: 'screen_choose_first' | 'screen_action_failed' | 'screen_permission_required';
  /** Opens the screen-recording settings. */
  openSettings?: () => void;
}

/** The picture that goes with a chat message. */
export interface MessageFrame {
  image: string;
  capturedAt: number;
}

type Choice = { monitorId: number | null } | { refused: true };

/**
 * Follow mode of the Ask window and the capture for a message. The native
 * watch keeps the frames; this hook lists the monitors, polls the watch every
 * second, starts and stops it, and hands out one picture per message.
 */
export function useScreenWatch() {
  const [monitors, setMonitors] = useState<CaptureMonitor[]>([]);
  const [selectedMonitorId, setSelectedMonitorId] = useState<number | null>(null);
  const [status, setStatus] = useState<ScreenWatchStatus | null>(null);
  const [manualFrame, setManualFrame] = useState<FrameReference | null>(null);
  const [localError, setLocalError] = useState<'status_failed' | null>(null);
  const [highlightPicker, setHighlightPicker] = useState(false);
  const [notice, setNotice] = useState<ScreenNotice | null>(null);
  const [capturing, setCapturing] = useState(false);

  const selected = useRef<number | null>(null);
  selected.current = selectedMonitorId;
  // Bumped when the view is reset (the window hidden, the user cleared it):
  // a capture that began before is dropped silently.
  const generation = useRef(0);
  const polling = useRef(false);
  const mounted = useRef(true);
  const timers = useRef<number[]>([]);

  const later = (fn: () => void, ms: number) => {
    timers.current.push(window.setTimeout(fn, ms));
  };

  /** Keeps the chosen monitor while listed, else the only one, else none. */
  const refreshMonitors = useCallback(async (): Promise<CaptureMonitor[]> => {
    const list = await ScreenCaptureService.listMonitors();
    if (!mounted.current) return list;
    setMonitors(list);
    const only = list.length === 1 ? (list[0]?.id ?? null) : null;
    const keep = list.some((m) => m.id === selected.current) ? selected.current : only;
    selected.current = keep;
    setSelectedMonitorId(keep);
    return list;
  }, []);

  const poll = useCallback(async () => {
    if (polling.current) return;
    polling.current = true;
    try {
      const next = await ScreenCaptureService.status();
      if (mounted.current) {
        setStatus(next);
        setLocalError(null);
      }
    } catch {
      ScreenCaptureService.stopWatch().catch(() => {});
      if (mounted.current) setLocalError('status_failed');
    } finally {
      polling.current = false;
    }
  }, []);

  const openScreenSettings = () => void PermissionsService.openSettings('screen').catch(() => {});
  const permissionRefused = (): ScreenNotice => ({ key: 'screen_permission_required', openSettings: openScreenSettings });

  /** Screen recording granted, asking for it when it is not. */
  const ensurePermission = async (): Promise<boolean> => {
    const current = await PermissionsService.getStatus();
    if (current.screen === 'granted') return true;
    return PermissionsService.requestScreenCapture();
  };

  /** The monitor to capture: refuses while several are listed and none is chosen. */
  const chooseMonitor = async (): Promise<Choice> => {
    const list = await refreshMonitors();
    if (list.length > 1 && selected.current === null) {
      setHighlightPicker(true);
      setNotice({ key: 'screen_choose_first' });
      later(() => mounted.current && setHighlightPicker(false), PICKER_HIGHLIGHT_MS);
      return { refused: true };
    }
    return { monitorId: selected.current };
  };

  const toggleFollow = useCallback(async () => {
    if (status?.active) {
      await ScreenCaptureService.stopWatch().catch(() => {});
    } else {
      const choice = await chooseMonitor();
      if ('refused' in choice) return;
      if (!(await ensurePermission().catch(() => false))) {
        setNotice(permissionRefused());
        return;
      }
      await ScreenCaptureService.startWatch(choice.monitorId).catch(() => setNotice({ key: 'screen_action_failed' }));
    }
    await poll();
  }, [status?.active, poll]);

  /**
   * One picture for a message: the watch's fresh frame or a new capture,
   * after which follow mode is on. Null when nothing may be sent: refused,
   * failed (with a notice), or overtaken by a reset of the view.
   */
  const captureForMessage = useCallback(async (): Promise<MessageFrame | null> => {
    const started = generation.current;
    const current = () => mounted.current && generation.current === started;
    setCapturing(true);
    try {
      const choice = await chooseMonitor();
      if ('refused' in choice) return null;
      if (!(await ensurePermission().catch(() => false))) {
        if (current()) {
          const refused: ScreenNotice = { key: 'screen_action_failed', openSettings: openScreenSettings };
          setNotice(refused);
          later(() => mounted.current && setNotice((n) => (n === refused ? null : n)), PERMISSION_NOTICE_MS);
        }
        return null;
      }
      const frame = await ScreenCaptureService.captureChatFrame(choice.monitorId, CHAT_FRAME_MAX_AGE_MS);
      const image = await ScreenCaptureService.frameImage(frame.id);
      await ScreenCaptureService.startWatch(choice.monitorId);
      if (!current()) return null;
      setManualFrame(frame);
      setStatus((s) => ({ active: true, frames: s?.frames ?? [], manualFrame: frame, error: null }));
      return { image, capturedAt: frame.capturedAt };
    } catch {
      if (current()) setNotice({ key: 'screen_action_failed' });
      return null;
    } finally {
      if (mounted.current) setCapturing(false);
    }
  }, []);

  /** Forgets what is shown; a capture under way is dropped when it ends. */
  const reset = useCallback(() => {
    generation.current += 1;
    setStatus(null);
    setManualFrame(null);
  }, []);

  useEffect(() => {
    mounted.current = true;
    refreshMonitors().catch(() => {});
    void poll();
    const timer = window.setInterval(() => void poll(), SCREEN_POLL_MS);
    let stopListening: (() => void) | null = null;
    let closed = false;
    WindowsService.onWindowVisibilityChanged((change) => {
      if (change.window === 'input' && !change.visible) reset();
    }).then((stop) => {
      if (closed) stop();
      else stopListening = stop;
    });
    return () => {
      closed = true;
      mounted.current = false;
      window.clearInterval(timer);
      timers.current.forEach((t) => window.clearTimeout(t));
      timers.current = [];
      stopListening?.();
      ScreenCaptureService.stopWatch().catch(() => {});
    };
  }, [poll, refreshMonitors, reset]);

  return {
    monitors,
    selectedMonitorId,
    setSelectedMonitorId,
    status,
    manualFrame,
    following: status?.active ?? false,
    error: localError ?? status?.error ?? null,
    highlightPicker,
    notice,
    dismissNotice: () => setNotice(null),
    capturing,
    toggleFollow,
    captureForMessage,
    reset,
  };
}
