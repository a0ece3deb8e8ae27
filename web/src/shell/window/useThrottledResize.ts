import { useEffect, useRef, type DependencyList } from 'react';

export interface ThrottledResizeOptions {
  triggerResize: () => void;
  deps: DependencyList;
  isRealtime?: boolean;
  initialDelayMs?: number;
  throttleMs?: number;
}

/**
 * Runs a page's own auto-resize once after mounting and whenever deps change;
 * during realtime updates at most once per throttleMs, with a trailing call so
 * the last change is never lost. A resize measures the page, so it runs once
 * the next frame is drawn, reading the layout that frame made, rather than in
 * the middle of the events that changed the page (where each read would lay
 * the page out once more before anything is drawn).
 */
export function useThrottledResize({
  triggerResize,
  deps,
  isRealtime = false,
  initialDelayMs = 300,
  throttleMs = 100,
}: ThrottledResizeOptions): void {
  const lastCall = useRef(Number.NEGATIVE_INFINITY);
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const afterFrame = useRef<{ frame: number | null; timer: ReturnType<typeof setTimeout> | null }>({ frame: null, timer: null });
  const trigger = useRef(triggerResize);
  trigger.current = triggerResize;
  // One resize once the next frame is drawn, however many changes came before it.
  const resizeAfterNextFrame = useRef(() => {
    const waiting = afterFrame.current;
    if (waiting.frame !== null || waiting.timer !== null) return;
    waiting.frame = requestAnimationFrame(() => {
      waiting.frame = null;
      waiting.timer = setTimeout(() => {
        waiting.timer = null;
        trigger.current();
      }, 0);
    });
  });

  useEffect(() => {
    const timer = setTimeout(triggerResize, initialDelayMs);
    return () => clearTimeout(timer);
  }, [triggerResize, initialDelayMs]);

  useEffect(() => {
    if (!isRealtime) {
      resizeAfterNextFrame.current();
      return;
    }
    const since = Date.now() - lastCall.current;
    if (since >= throttleMs) {
      lastCall.current = Date.now();
      resizeAfterNextFrame.current();
      return;
    }
    if (pending.current !== null) clearTimeout(pending.current);
    pending.current = setTimeout(() => {
      pending.current = null;
      lastCall.current = Date.now();
      resizeAfterNextFrame.current();
    }, throttleMs - since);
    // The caller owns the dependency list.
  }, deps);

  useEffect(
    () => () => {
      if (pending.current !== null) clearTimeout(pending.current);
      const waiting = afterFrame.current;
      if (waiting.frame !== null) cancelAnimationFrame(waiting.frame);
      if (waiting.timer !== null) clearTimeout(waiting.timer);
    },
    [],
  );
}
