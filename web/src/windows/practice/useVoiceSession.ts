import { useEffect, useRef, useSyncExternalStore } from 'react';
import type { PracticeBrief } from './instructions';
import { VoiceSession, type VoiceDeps, type VoiceOptions } from './voiceSession';

/** The spoken practice of the Practice page; unmounting tears it down. */
export function useVoiceSession(deps?: VoiceDeps) {
  const session = useRef<VoiceSession | null>(null);
  if (session.current === null) session.current = new VoiceSession(deps);
  const current = session.current;
  const snapshot = useSyncExternalStore(current.subscribe, current.getSnapshot);
  useEffect(() => () => current.dispose(), [current]);
  return {
    ...snapshot,
    levelRef: current.levelRef,
    start: (brief: PracticeBrief, options: VoiceOptions) => current.start(brief, options),
    stop: (endedBy = 'user') => current.stop(endedBy),
    reset: () => current.reset(),
    reask: (question: string) => current.reask(question),
    togglePause: () => current.togglePause(),
  };
}
