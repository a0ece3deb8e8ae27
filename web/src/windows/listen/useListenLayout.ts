// The Listen window's mode and shape: the mode (free on the microphone, a
// call on the system audio, with the call's kind kept in the local storage),
// the tab, and the page's height, which follows its content until the user
// resizes it.

import { useCallback, useRef, useState, type MutableRefObject } from 'react';
import { setWindowHeight } from '../../components/resizeWindow';
import { log } from '../../shell/frontendLog';
import { PanelDockService } from '../../shell/services/panelDock';
import type { ListenMode } from '../../shell/services/listenTypes';
import { useThrottledResize } from '../../shell/window/useThrottledResize';
import { useSettingsStore } from '../../stores/settingsStore';

export const CALL_MODE_KEY = 'vorn.listen.callMode';
const CONTEXT_TAB_HEIGHT = 720;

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

export function useListenMode() {
  const audioSource = useSettingsStore((s) => s.audioSource);
  const setAudioSource = useSettingsStore((s) => s.setAudioSource);
  const [callMode, setCallMode] = useState(readCallMode);
  const mode: ListenMode = audioSource === 'system' ? callMode : 'free';

  const chooseMode = (next: ListenMode) => {
    if (next === 'free') {
      void setAudioSource('mic');
      return;
    }
    writeCallMode(next);
    setCallMode(next);
    void setAudioSource('system');
  };

  return { audioSource, mode, chooseMode };
}

export interface ListenContent {
  messages: number;
  answer: string;
  requests: number;
  answerRunning: boolean;
}

export function useListenLayout(
  listenWindowSizeRef: MutableRefObject<{ width: number; height: number } | null> | undefined,
  content: ListenContent,
) {
  const [tab, setTab] = useState<'live' | 'context'>('live');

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
    deps: [content.messages, content.answer, content.requests, tab],
    isRealtime: content.answerRunning,
    initialDelayMs: 300,
    throttleMs: 150,
  });

  return { tab, setTab, openTab, rootRef, autoHeight };
}
