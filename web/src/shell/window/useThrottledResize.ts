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
 * the last change is never lost.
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
  const trigger = useRef(triggerResize);
  trigger.current = triggerResize;

  useEffect(() => {
    const timer = setTimeout(triggerResize, initialDelayMs);
    return () => clearTimeout(timer);
  }, [triggerResize, initialDelayMs]);

  useEffect(() => {
    if (!isRealtime) {
      trigger.current();
      return;
    }
    const since = Date.now() - lastCall.current;
    if (since >= throttleMs) {
      lastCall.current = Date.now();
      trigger.current();
      return;
    }
    if (pending.current !== null) clearTimeout(pending.current);
    pending.current = setTimeout(() => {
      pending.current = null;
      lastCall.current = Date.now();
      trigger.current();
    }, throttleMs - since);
    // The caller owns the dependency list.
  }, deps);

  useEffect(
    () => () => {
      if (pending.current !== null) clearTimeout(pending.current);
    },
    [],
  );
}
